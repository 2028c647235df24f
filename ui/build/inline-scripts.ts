import type { Plugin } from 'vite';

/** The script elements of an HTML text that the page's policy would refuse: any with a body,
 * or without a src (an empty inline script is still inline). */
export function inlineScripts(html: string): string[] {
  return [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)]
    .filter(([, attributes, body]) => !/\ssrc\s*=/i.test(` ${attributes}`) || body.trim() !== '')
    .map(([element]) => element);
}

/** Fails the build when an emitted page carries an inline script: the web view would
 * refuse to run it, and the failure would only show at run time. */
export function refuseInlineScripts(): Plugin {
  return {
    name: 'velna:refuse-inline-scripts',
    apply: 'build',
    enforce: 'post',
    generateBundle(_, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== 'asset' || !file.fileName.endsWith('.html')) continue;
        const found = inlineScripts(String(file.source));
        if (found.length > 0) this.error(`${file.fileName} has inline scripts: ${found.join(' ')}`);
      }
    },
  };
}
