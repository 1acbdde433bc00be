// Writes the package's single-file modules: emscripten's glue with the
// .wasm inlined (SINGLE_FILE), then the package's own modules, their
// imports of each other dropped, as one ES module (for bundlers and CDNs)
// or one CommonJS module (for require()). Only the NAMES (comma-separated)
// are exported; the modules' other exports become local.
//   node make_single_file.mjs esm|cjs GLUE OUTPUT NAMES SOURCE...
import { readFileSync, writeFileSync } from 'node:fs';

const [format, gluePath, outputPath, names, ...sources] = process.argv.slice(2);
const publicNames = new Set(names?.split(','));
if (!['esm', 'cjs'].includes(format) || sources.length === 0) {
  console.error('usage: node make_single_file.mjs esm|cjs GLUE OUTPUT NAMES SOURCE...');
  process.exit(2);
}

const localImport = /^import [^\n]* from '\.\/[^']*';\n/gm;
const localReexport = /^export \{[^}\n]*\} from '\.\/[^']*';\n/gm;
let glue = readFileSync(gluePath, 'utf8');
const exported = [];
let body = '';
for (const source of sources) {
  let text = readFileSync(source, 'utf8').replace(localImport, '').replace(localReexport, '');
  text = text.replace(/^export (class|function|async function|const) (\w+)/gm, (_, kind, name) => {
    if (!publicNames.has(name)) return `${kind} ${name}`;
    exported.push(name);
    return format === 'esm' ? `export ${kind} ${name}` : `${kind} ${name}`;
  });
  body += `\n// ${source.split('/').pop()}\n${text}`;
}

let out;
if (format === 'esm') {
  const ending = /\nexport default createLorvantessimaModule;\s*$/;
  if (!ending.test(glue)) throw new Error(`${gluePath}: no "export default" at its end`);
  out = `${glue.replace(ending, '\n')}${body}`;
} else {
  // The glue's own module.exports is the factory; the package's names replace it.
  out = `${glue}${body}\nmodule.exports = { ${exported.join(', ')} };\n`;
}
const missing = [...publicNames].filter((name) => !exported.includes(name));
if (missing.length) throw new Error(`${outputPath}: ${missing.join(', ')} not found in the sources`);
if (/\bimport\.meta\b/.test(format === 'cjs' ? out : body))
  throw new Error(`${outputPath}: import.meta left in a single file`);
writeFileSync(outputPath, out);
