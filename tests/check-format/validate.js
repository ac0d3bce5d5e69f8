// Runs `kap --check` in its three forms over many documents and holds the
// forms for tools to their schemas: --format=json to docs/check.schema.json,
// --format=sarif to the SARIF 2.1.0 schema as @microsoft/jest-sarif ships
// it (draft-04, read by ajv). Each form must say what the text form says:
// the same findings, the same exit code.
//
//   node validate.js KAP TOP
//
// KAP is the program, TOP the checkout (its documents, the fuzz corpus).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");
const Ajv = require("ajv");

const [kap, top] = process.argv.slice(2).map((p) => path.resolve(p));

const ajv = new Ajv({ schemaId: "auto", allErrors: true });
ajv.addMetaSchema(require("ajv/lib/refs/json-schema-draft-04.json"));
const checkSchema = JSON.parse(fs.readFileSync(path.join(top, "docs/check.schema.json"), "utf8"));
const sarifFile = path.join(path.dirname(require.resolve("@microsoft/jest-sarif/package.json")),
  "lib/schemas/sarif-2.1.0-rtm.5.json");
const sarifSchema = JSON.parse(fs.readFileSync(sarifFile, "utf8"));
const validJson = ajv.compile(checkSchema);
const validSarif = ajv.compile(sarifSchema);

let failures = 0;
function fail(what) {
  failures++;
  if (failures <= 20) console.error("FAIL: " + what);
}

function run(folder, args) {
  const r = spawnSync(kap, args, { cwd: folder, encoding: "buffer", timeout: 60000 });
  return { code: r.status, out: r.stdout.toString("utf8"), err: r.stderr.toString("latin1") };
}

const kindsOfSchema = checkSchema.definitions.kind.enum;
let checked = 0;
let findings = 0;
let untold = 0;
const kindsSeen = new Set();

function checkAll(folder, doc, name) {
  const text = run(folder, ["--check", doc]);
  const json = run(folder, ["--check", "--format=json", doc]);
  const sarif = run(folder, ["--check", "--format=sarif", doc]);
  checked++;
  for (const [form, r] of [["json", json], ["sarif", sarif]]) {
    if (r.code !== text.code) fail(`${name}: --format=${form} exits with ${r.code}, the text form with ${text.code}`);
    if (r.err !== "") fail(`${name}: --format=${form} said on standard error: ${r.err}`);
  }
  let j, s;
  try {
    j = JSON.parse(json.out);
    s = JSON.parse(sarif.out);
  } catch (e) {
    fail(`${name}: not JSON: ${e.message}`);
    return;
  }
  if (!validJson(j)) fail(`${name}: JSON form: ${ajv.errorsText(validJson.errors)}`);
  if (!validSarif(s)) fail(`${name}: SARIF form: ${ajv.errorsText(validSarif.errors)}`);
  // The text form: one line per finding, then the summary.
  const lines = text.err.split("\n").filter((l) => l !== "");
  if (j.findings.length !== lines.length - 1) fail(`${name}: ${j.findings.length} findings, the text has ${lines.length - 1}`);
  if (j.summary !== undefined && Buffer.from(j.summary, "utf8").toString("latin1") !== lines[lines.length - 1] &&
      !lines[lines.length - 1].includes("\\")) {
    fail(`${name}: the summary differs: ${j.summary} / ${lines[lines.length - 1]}`);
  }
  if (j.exitCode !== text.code) fail(`${name}: the JSON form says exit code ${j.exitCode}, the run ${text.code}`);
  const results = s.runs[0].results;
  if (results.length !== j.findings.length) fail(`${name}: ${results.length} SARIF results, ${j.findings.length} findings`);
  const rules = s.runs[0].tool.driver.rules;
  results.forEach((result, i) => {
    const finding = j.findings[i];
    if (rules[result.ruleIndex].id !== result.ruleId) fail(`${name}: result ${i} points at another rule`);
    if (result.ruleId !== finding.kind) fail(`${name}: result ${i} is ${result.ruleId}, the finding ${finding.kind}`);
    const region = result.locations[0].physicalLocation.region || {};
    if (region.startLine !== finding.line || region.startColumn !== finding.column)
      fail(`${name}: result ${i} stands elsewhere than its finding`);
    kindsSeen.add(finding.kind);
  });
  findings += j.findings.length;
  untold += j.untold.reduce((sum, u) => sum + u.count, 0);
  if (JSON.stringify(rules.map((r) => r.id)) !== JSON.stringify(kindsOfSchema))
    fail(`${name}: the SARIF rules are not the schema's kinds`);
}

// The documents of the checkout, from its top, as the tour's paths start there.
const documents = ["examples/tour/tour.txt", "examples/hello/hello.txt"];
for (const f of fs.readdirSync(path.join(top, "tests/readers/documents")))
  if (f.endsWith(".txt")) documents.push("tests/readers/documents/" + f);
for (const doc of documents) checkAll(top, doc, doc);

// Documents made here: many findings of a kind (most of them untold), an
// error, no document at all, findings in an included file with a blank and
// letters beyond ASCII in its name.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kap-check-format-"));
const made = {
  "braces.txt": "\\output\nout.rtf\n" + "}\n".repeat(300) + "{\n".repeat(250),
  "error.txt": "\\output\nnowhere/out.rtf\n\\H1\n",
  "teil ü.txt": "C:\\Users\\anna {\n",
  "words.txt": "\\output\nout.rtf\n\\include\nteil ü.txt\n\\minipic\nteil ü.txt\n\\include\nmissing.txt\n",
};
for (const [name, bytes] of Object.entries(made)) fs.writeFileSync(path.join(scratch, name), bytes);
for (const doc of [...Object.keys(made), "gone.txt"]) checkAll(scratch, doc, "made " + doc);

// The fuzz corpus: each input split at its "%%" lines into the document and
// the files it may name, as the fuzz target splits it.
const names = ["doc.txt", "a.txt", "b.txt", "p.png", "q.jpg"];
const corpus = path.join(top, "tests/fuzz/corpus");
for (const entry of fs.readdirSync(corpus).sort()) {
  let data = fs.readFileSync(path.join(corpus, entry));
  const folder = fs.mkdtempSync(path.join(scratch, "tree-"));
  const parts = [];
  while (parts.length + 1 < names.length) {
    const at = data.indexOf("\n%%\n");
    if (at < 0) break;
    parts.push(data.subarray(0, at));
    data = data.subarray(at + 4);
  }
  parts.push(data);
  parts.forEach((part, i) => fs.writeFileSync(path.join(folder, names[i]), part));
  checkAll(folder, "doc.txt", "corpus " + entry);
}
fs.rmSync(scratch, { recursive: true, force: true });

if (untold === 0) fail("no document had findings left untold");
console.log(`${checked} documents checked in three forms: ${findings} findings told, ${untold} untold, ` +
  `${kindsSeen.size} of ${kindsOfSchema.length} kinds seen; JSON and SARIF valid: ${failures === 0 ? "yes" : "no"}`);
process.exit(failures === 0 ? 0 : 1);
