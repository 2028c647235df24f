#!/usr/bin/env node
// Writes the page's types of the core surface (ui/src/core/surface.gen.ts) from
// the schema files in core/surface/schema/, so the shapes are kept in one place.
//   node scripts/gen-surface.mjs            write the file
//   node scripts/gen-surface.mjs --stdout   print it instead
//   --schema DIR                            read another folder (tests)
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const schemaDir = join(root, 'core/surface/schema');
const target = join(root, 'ui/src/core/surface.gen.ts');

const PLAIN = new Map([
  ['string', 'string'],
  ['number', 'number'],
  ['boolean', 'boolean'],
  ['null', 'null'],
  ['unknown', 'unknown'],
  ['id', 'string'], // a string the core checks as one path segment
]);

const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

function fail(where, message) {
  throw new Error(`${where}: ${message}`);
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

const fieldName = (name) => (IDENTIFIER.test(name) ? name : JSON.stringify(name));

const allowsNull = (type) => type === 'null' || (isObject(type) && Array.isArray(type.union) && type.union.some(allowsNull));

/** The TypeScript text of one schema type; `refs` collects the names it refers to. */
function render(type, where, refs) {
  if (typeof type === 'string') {
    const plain = PLAIN.get(type);
    if (!plain) fail(where, `unknown type "${type}"`);
    return plain;
  }
  if (!isObject(type)) fail(where, 'a type is a name or an object');
  const forms = Object.keys(type).filter((key) => key !== 'optional');
  if (forms.length !== 1 || ('optional' in type && forms[0] !== 'object')) fail(where, 'a type has exactly one form');
  const [form] = forms;
  const inner = type[form];
  switch (form) {
    case 'literal':
      if (typeof inner !== 'string') fail(where, 'a literal is a string');
      return JSON.stringify(inner);
    case 'array':
      return `Array<${render(inner, `${where}[]`, refs)}>`;
    case 'map':
      return `Record<string, ${render(inner, `${where}{}`, refs)}>`;
    case 'union':
      if (!Array.isArray(inner) || inner.length === 0) fail(where, 'a union lists its types');
      return inner.map((member, i) => render(member, `${where}|${i}`, refs)).join(' | ');
    case 'ref':
      if (typeof inner !== 'string' || !IDENTIFIER.test(inner)) fail(where, 'a ref names a type');
      refs.push([inner, where]);
      return inner;
    case 'object':
      return renderFields(inner, type.optional ?? [], where, refs, () => false);
    default:
      return fail(where, `unknown form "${form}"`);
  }
}

function renderFields(fields, optional, where, refs, mayOmit) {
  if (!isObject(fields)) fail(where, 'fields are an object');
  if (!Array.isArray(optional) || optional.some((name) => !(name in fields))) {
    fail(where, '"optional" lists fields of the object');
  }
  const parts = Object.entries(fields).map(([name, fieldType]) => {
    const mark = optional.includes(name) || mayOmit(fieldType) ? '?' : '';
    return `${fieldName(name)}${mark}: ${render(fieldType, `${where}.${name}`, refs)}`;
  });
  return parts.length === 0 ? 'Record<string, never>' : `{ ${parts.join('; ')} }`;
}

function claim(seen, kind, name, file) {
  const key = `${kind} ${name}`;
  if (seen.has(key)) fail(file, `${kind} "${name}" is also defined in ${seen.get(key)}`);
  seen.set(key, file);
}

export function generateSurface(dir = schemaDir) {
  const files = readdirSync(dir)
    .filter((name) => name.endsWith('.json'))
    .sort();
  const seen = new Map();
  const refs = [];
  const types = [];
  const operations = [];
  const slices = [];
  for (const file of files) {
    let schema;
    try {
      schema = JSON.parse(readFileSync(join(dir, file), 'utf8'));
    } catch (error) {
      fail(file, `not JSON (${error.message})`);
    }
    if (!isObject(schema)) fail(file, 'a schema file is an object');
    for (const key of Object.keys(schema)) {
      if (!['types', 'operations', 'slices'].includes(key)) fail(file, `unknown section "${key}"`);
    }
    for (const [name, type] of Object.entries(schema.types ?? {})) {
      if (!IDENTIFIER.test(name)) fail(file, `"${name}" is not a type name`);
      claim(seen, 'type', name, file);
      types.push(`export type ${name} = ${render(type, `${file} ${name}`, refs)};`);
    }
    for (const [name, operation] of Object.entries(schema.operations ?? {})) {
      const where = `${file} ${name}`;
      claim(seen, 'operation', name, file);
      if (!isObject(operation) || !('args' in operation) || !('result' in operation)) {
        fail(where, 'an operation has "args" and "result"');
      }
      const args = renderFields(operation.args, [], `${where}.args`, refs, allowsNull);
      const result = render(operation.result, `${where}.result`, refs);
      operations.push(`  ${fieldName(name)}: { args: ${args}; result: ${result} };`);
    }
    for (const [name, slice] of Object.entries(schema.slices ?? {})) {
      const where = `${file} ${name}`;
      claim(seen, 'slice', name, file);
      if (!isObject(slice) || !(slice.key === null || slice.key === 'string' || slice.key === 'id') || !('value' in slice)) {
        fail(where, 'a slice has "key" ("string", "id" or null) and "value"');
      }
      const key = slice.key === null ? 'null' : 'string';
      slices.push(`  ${fieldName(name)}: { key: ${key}; value: ${render(slice.value, `${where}.value`, refs)} };`);
    }
  }
  for (const [name, where] of refs) {
    if (!seen.has(`type ${name}`)) fail(where, `refers to the unknown type "${name}"`);
  }
  return [
    '// Generated by scripts/gen-surface.mjs from core/surface/schema/*.json. Do not edit.',
    '',
    ...types,
    '',
    'export interface Operations {',
    ...operations,
    '}',
    '',
    'export interface Slices {',
    ...slices,
    '}',
    '',
  ].join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf('--schema');
  const text = generateSurface(at > 0 ? process.argv[at + 1] : schemaDir);
  if (process.argv.includes('--stdout')) process.stdout.write(text);
  else writeFileSync(target, text);
}
