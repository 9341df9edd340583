// Reads the TAP text of the file named first with node's tap-parser and
// prints its verdict and counts on one line:
//   ok=1 count=N pass=N fail=N skip=N todo=N plan=N
// Exits 77 when tap-parser is not installed.
'use strict';
let Parser;
try {
  Parser = require('tap-parser');
} catch (e) {
  process.exit(77);
}
const text = require('fs').readFileSync(process.argv[2]);
const parser = new Parser(r => {
  process.stdout.write(`ok=${r.ok ? 1 : 0} count=${r.count} pass=${r.pass} fail=${r.fail} ` +
                       `skip=${r.skip} todo=${r.todo} plan=${r.plan.end}\n`);
});
parser.end(text);
