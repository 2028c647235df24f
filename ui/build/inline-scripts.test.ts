import { describe, expect, it } from 'vitest';
import { inlineScripts } from './inline-scripts';

describe('inlineScripts', () => {
  it.each<[string, string, number]>([
    ['a classic script file', '<script src="/theme.js"></script>', 0],
    ['a module file', '<script type="module" crossorigin src="/assets/index-x.js"></script>', 0],
    ['an inline script', '<script>document.title = "x"</script>', 1],
    ['an inline module', '<script type="module">import "/a.js"</script>', 1],
    ['an empty inline script', '<SCRIPT type="module"></SCRIPT>', 1],
    ['a body beside a src', '<script src="/a.js">alert(1)</script>', 1],
    ['a data-src only', '<script data-src="/a.js">x()</script>', 1],
    ['two inline scripts', '<script>a()</script><p></p><script>b()</script>', 2],
  ])('%s', (_, html, count) => {
    expect(inlineScripts(`<head>${html}</head>`)).toHaveLength(count);
  });
});
