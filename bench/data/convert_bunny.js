#!/usr/bin/env node
// Writes bench/data/bunny.tri, the Stanford bunny used by the benchmarks, from the npm
// package `bunny` (public domain: 1839 vertices, 3674 triangles, as JS arrays). Run once
// from anywhere; the data file is committed, so the benchmarks never need the network:
//   node bench/data/convert_bunny.js
//
// bunny.tri is plain text:
//   lines starting with '#'   comments
//   "V T"                     the vertex count and the triangle count
//   V lines "x y z"           vertex positions, written as JavaScript prints them (the
//                             shortest decimal that reads back as the same double)
//   T lines "i j k"           0-based vertex indices of each triangle, in the package's
//                             order (counter-clockwise seen from outside)
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const VERSION = '1.0.1';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'bunny-'));
try {
  execFileSync('npm', ['install', '--prefix', tmp, '--no-save', '--no-audit', '--no-fund', `bunny@${VERSION}`],
               { stdio: ['ignore', 'ignore', 'inherit'] });
  const bunny = require(path.join(tmp, 'node_modules', 'bunny'));
  const { positions, cells } = bunny;
  for (const p of positions) {
    if (p.length !== 3 || !p.every(Number.isFinite)) throw new Error(`bad position ${p}`);
  }
  for (const c of cells) {
    if (c.length !== 3 || !c.every((i) => Number.isInteger(i) && i >= 0 && i < positions.length)) {
      throw new Error(`bad cell ${c}`);
    }
  }
  const lines = [
    `# The Stanford bunny (Stanford 3D Scanning Repository), from the npm package bunny@${VERSION}.`,
    '# Written by bench/data/convert_bunny.js; the format is described there.',
    `${positions.length} ${cells.length}`,
    ...positions.map((p) => p.map(String).join(' ')),
    ...cells.map((c) => c.join(' ')),
  ];
  const out = path.join(__dirname, 'bunny.tri');
  fs.writeFileSync(out, lines.join('\n') + '\n');
  console.log(`wrote ${out}: ${positions.length} vertices, ${cells.length} triangles`);
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}
