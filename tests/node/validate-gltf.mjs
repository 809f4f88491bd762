// Validates a glTF or GLB file with the Khronos glTF validator and prints its
// report as JSON. Exits 0 when it has no errors and no warnings, 1 when it
// has, 2 when it cannot be read.
// Usage: node validate-gltf.mjs FILE
import { readFile } from 'node:fs/promises';
import validator from 'gltf-validator';

const file = process.argv[2];
if (!file) {
  console.error('usage: node validate-gltf.mjs FILE');
  process.exit(2);
}
let bytes;
try {
  bytes = new Uint8Array(await readFile(file));
} catch (e) {
  console.error(`cannot read ${file}: ${e.message}`);
  process.exit(2);
}
const report = await validator.validateBytes(bytes, {
  uri: file,
  maxIssues: 0, // every issue
  externalResourceFunction: (uri) => Promise.reject(new Error(`no external resource: ${uri}`)),
});
console.log(JSON.stringify(report, null, 1));
const { numErrors, numWarnings } = report.issues;
process.exit(numErrors + numWarnings === 0 ? 0 : 1);
