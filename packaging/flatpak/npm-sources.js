#!/usr/bin/env node
'use strict';
// The npm packages of the tools' lockfile as Flatpak sources, so that the build needs no
// network:
//   node npm-sources.js > npm-sources.json        one "file" source per package, its address
//                                                 from npm's configured registry, its sha512
//                                                 from the lockfile's integrity
//   node npm-sources.js --fill CACHE TARBALLS     (inside the build) adds each downloaded
//                                                 tarball to an npm cache for npm ci --offline
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');

const lockfile = path.join(__dirname, '..', '..', 'resources', 'scripts', 'package-lock.json');
const lock = JSON.parse(fs.readFileSync(lockfile, 'utf8'));

function packages() {
    const seen = new Map();
    for (const [where, entry] of Object.entries(lock.packages || {})) {
        if (!where || entry.link || !entry.integrity || !entry.version)
            continue;
        const name = entry.name || where.slice(where.lastIndexOf('node_modules/') + 'node_modules/'.length);
        seen.set(`${name}@${entry.version}`, {name, version: entry.version, integrity: entry.integrity});
    }
    return [...seen.values()];
}

function fileName({name, version}) {
    return `${name.replace('/', '-')}-${version}.tgz`;
}

if (process.argv[2] === '--fill') {
    const [cache, tarballs] = process.argv.slice(3);
    for (const item of packages())
        execFileSync('npm', ['cache', 'add', path.join(tarballs, fileName(item)), '--cache', cache],
                     {stdio: 'inherit'});
} else {
    const registry = execFileSync('npm', ['config', 'get', 'registry'], {encoding: 'utf8'}).trim().replace(/\/$/, '');
    const sources = packages().map((item) => {
        const [algorithm, digest] = item.integrity.split('-');
        if (algorithm !== 'sha512')
            throw new Error(`${item.name}@${item.version}: integrity ${algorithm} is not sha512`);
        const base = item.name.includes('/') ? item.name.split('/')[1] : item.name;
        return {
            type: 'file',
            url: `${registry}/${item.name}/-/${base}-${item.version}.tgz`,
            sha512: Buffer.from(digest, 'base64').toString('hex'),
            dest: 'flatpak-node/tarballs',
            'dest-filename': fileName(item),
        };
    });
    process.stdout.write(JSON.stringify(sources, null, 2) + '\n');
}
