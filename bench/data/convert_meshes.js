#!/usr/bin/env node
// Writes the meshes of the side-by-side benchmarks (bench/peers_bench.cpp) into
// bench/data/*.mesh, all of them or the ones named:
//   node bench/data/convert_meshes.js [bunny] [teapot] [dragon] [armadillo]
// bunny, teapot and dragon are committed, so the benchmarks need no network for them.
// armadillo is not: its terms allow research use only, which does not sit in this
// repository's licence, so `scripts/bench peers` makes it from Debian's package on the
// machine that runs the benchmark (the output is the same bytes on every machine).
//
// Sources:
//   bunny.mesh      the Stanford bunny, npm package bunny@1.0.1 (public domain)
//   teapot.mesh     the Utah teapot, npm package teapot@1.0.0 (public domain)
//   dragon.mesh     data/meshes/ChineseDragon-10kv.off  } from data.tar.gz of Debian's
//   armadillo.mesh  data/meshes/armadillo.off           } libcgal-demo (apt-get install libcgal-demo)
// The npm packages are installed into a temporary directory that is removed afterwards.
//
// Every mesh is moved so that the centre of its bounding box is the origin (the library
// turns a model about its own origin, and its bounding sphere is centred there) and
// scaled so that the longest side of that box is 20 units. Without that the dragon would
// sit 1,000 units from its origin, and some meshes would be so small that the triangle
// tests' fixed 1e-6 thresholds would be a sizeable part of a triangle. Triangles with two
// equal corner indices, and triangles whose edge cross product is exactly zero once
// scaled, are dropped: they have no area. Every engine in the benchmark reads the same
// values, so the scaling is part of the data, not of any one engine.
//
// A .mesh file is little-endian binary:
//   bytes 0-3    "C3DM"
//   uint32       format version, 1
//   uint32       V, the vertex count
//   uint32       T, the triangle count
//   float64 x 3V vertex positions, x y z of each vertex
//   uint32 x 3T  0-based vertex indices of each triangle, in the source's order
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const CGAL_DATA = '/usr/share/doc/libcgal-dev/data.tar.gz';
const SIDE = 20;

function checked(name, positions, cells) {
  for (const p of positions) {
    if (p.length !== 3 || !p.every(Number.isFinite)) throw new Error(`${name}: bad position ${p}`);
  }
  for (const c of cells) {
    if (c.length !== 3 || !c.every((i) => Number.isInteger(i) && i >= 0 && i < positions.length)) {
      throw new Error(`${name}: bad triangle ${c}`);
    }
  }
  return { positions, cells };
}

// OFF: "OFF", then "V F E", V lines "x y z", F lines "n i1 ... in"; polygons become fans.
function readOff(file) {
  const words = fs.readFileSync(file, 'utf8').replace(/#[^\n]*/g, '').split(/\s+/).filter((w) => w.length);
  let k = 0;
  if (words[k++] !== 'OFF') throw new Error(`${file}: not an OFF file`);
  const nv = Number(words[k++]), nf = Number(words[k++]);
  k++;  // edge count, unused
  const positions = [];
  for (let i = 0; i < nv; ++i) positions.push([Number(words[k++]), Number(words[k++]), Number(words[k++])]);
  const cells = [];
  for (let f = 0; f < nf; ++f) {
    const n = Number(words[k++]);
    const idx = words.slice(k, k + n).map(Number);
    k += n;
    for (let j = 1; j + 1 < n; ++j) cells.push([idx[0], idx[j], idx[j + 1]]);
  }
  return { positions, cells };
}

function normalised(name, { positions, cells }) {
  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  for (const p of positions) {
    for (let k = 0; k < 3; ++k) {
      lo[k] = Math.min(lo[k], p[k]);
      hi[k] = Math.max(hi[k], p[k]);
    }
  }
  const centre = [0, 1, 2].map((k) => (lo[k] + hi[k]) / 2);
  const scale = SIDE / Math.max(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  const out = positions.map((p) => p.map((x, k) => (x - centre[k]) * scale));
  let dropped = 0;
  const kept = cells.filter(([a, b, c]) => {
    const A = out[a], B = out[b], C = out[c];
    const e1 = [B[0] - A[0], B[1] - A[1], B[2] - A[2]], e2 = [C[0] - A[0], C[1] - A[1], C[2] - A[2]];
    const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
    const ok = a !== b && b !== c && a !== c && (n[0] !== 0 || n[1] !== 0 || n[2] !== 0);
    if (!ok) ++dropped;
    return ok;
  });
  return { name, positions: out, cells: kept, dropped };
}

function write(mesh) {
  const V = mesh.positions.length, T = mesh.cells.length;
  const buf = Buffer.alloc(16 + 24 * V + 12 * T);
  buf.write('C3DM', 0, 'ascii');
  buf.writeUInt32LE(1, 4);
  buf.writeUInt32LE(V, 8);
  buf.writeUInt32LE(T, 12);
  let o = 16;
  for (const p of mesh.positions) {
    for (const x of p) {
      buf.writeDoubleLE(x, o);
      o += 8;
    }
  }
  for (const c of mesh.cells) {
    for (const i of c) {
      buf.writeUInt32LE(i, o);
      o += 4;
    }
  }
  const file = path.join(__dirname, `${mesh.name}.mesh`);
  fs.writeFileSync(file, buf);
  console.log(`wrote ${file}: ${V} vertices, ${T} triangles (${mesh.dropped} without area dropped), ${buf.length} bytes`);
}

const ALL = ['bunny', 'teapot', 'dragon', 'armadillo'];
const OFF_FILES = { dragon: 'data/meshes/ChineseDragon-10kv.off', armadillo: 'data/meshes/armadillo.off' };
const wanted = process.argv.length > 2 ? process.argv.slice(2) : ALL;
for (const name of wanted) {
  if (!ALL.includes(name)) {
    console.error(`unknown mesh ${name}; the meshes are ${ALL.join(', ')}`);
    process.exit(2);
  }
}
const fromNpm = wanted.filter((name) => !(name in OFF_FILES));
const fromCgal = wanted.filter((name) => name in OFF_FILES);
if (fromCgal.length && !fs.existsSync(CGAL_DATA)) {
  console.error(`${CGAL_DATA} is missing: install it as root with apt-get install libcgal-demo`);
  process.exit(1);
}
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'meshes-'));
try {
  const sources = [];
  if (fromNpm.length) {
    const packages = { bunny: 'bunny@1.0.1', teapot: 'teapot@1.0.0' };
    execFileSync('npm', ['install', '--prefix', tmp, '--no-save', '--no-audit', '--no-fund', ...fromNpm.map((n) => packages[n])],
                 { stdio: ['ignore', 'ignore', 'inherit'] });
    for (const name of fromNpm) {
      const m = require(path.join(tmp, 'node_modules', name));
      sources.push([name, checked(name, m.positions, m.cells)]);
    }
  }
  if (fromCgal.length) {
    execFileSync('tar', ['xzf', CGAL_DATA, '-C', tmp, ...fromCgal.map((n) => OFF_FILES[n])]);
    for (const name of fromCgal) {
      const m = readOff(path.join(tmp, OFF_FILES[name]));
      sources.push([name, checked(name, m.positions, m.cells)]);
    }
  }
  for (const [name, m] of sources) write(normalised(name, m));
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}
