// node BridgeAddresses.js LIBRARY.js CASES.json: prints the page library's address for each
// case ({scheme, path, args}) as one JSON array.
'use strict';
const fs = require('fs');
const vm = require('vm');

const context = vm.createContext({});
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context);
const cases = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
process.stdout.write(JSON.stringify(cases.map((c) => context.Vantrel.address(c.scheme, c.path, c.args))));
