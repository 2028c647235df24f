// A TLS front for a local server in tests: node tls_proxy.mjs CERT KEY PORT
// answers TLS on a free loopback port with CERT and KEY, passes each
// connection's bytes on to 127.0.0.1:PORT, and prints "listening <port>".
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { createServer } from 'node:tls';

const [cert, key, target] = process.argv.slice(2);
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (client) => {
  const upstream = connect(Number(target), '127.0.0.1');
  const end = () => {
    client.destroy();
    upstream.destroy();
  };
  for (const side of [client, upstream]) {
    side.on('error', end);
    side.on('close', end);
  }
  client.pipe(upstream).pipe(client);
});
// A client that refuses the certificate is what some tests expect.
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => console.log(`listening ${server.address().port}`));
