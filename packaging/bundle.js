#!/usr/bin/env node
'use strict';
// What an installed Mirevale carries of its tools, decided by rules rather than lists, so that
// tools added later follow them:
//   node bundle.js notice SCRIPTS OUT        the third-party notice of the bundled npm packages
//   node bundle.js copyright LICENSE NOTICE OUT   Debian's copyright file from both
//   node bundle.js stage RESOURCES ROOT [--system-tools]
//                                            the installed resources under ROOT/share/mirevale,
//                                            the machine code under ROOT/lib/mirevale
//   node bundle.js size DIR...               the size of installed trees, printed
//   node bundle.js check-system SCRIPTS      which tools the system lacks (MIREVALE_SYSTEM_TOOLS)
const fs = require('fs');
const path = require('path');

function readJson(file) {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
}

// The packages the tools' own package.json reaches through dependencies, found the way node
// finds them (the nearest node_modules upwards). Packages npm installed for nothing, and
// packages only an excluded one needs, are not bundled.
function reachablePackages(scripts, excluded = new Set()) {
    const root = path.join(scripts, 'node_modules');
    const found = new Map(); // folder -> package.json
    const resolve = (name, from) => {
        for (let dir = from; dir.startsWith(scripts); dir = path.dirname(dir)) {
            const candidate = path.join(dir, 'node_modules', name);
            if (fs.existsSync(path.join(candidate, 'package.json')))
                return candidate;
            if (dir === scripts)
                break;
        }
        return null;
    };
    const visit = (folder) => {
        if (found.has(folder))
            return;
        const manifest = readJson(path.join(folder, 'package.json'));
        found.set(folder, manifest);
        const wanted = {
            ...manifest.dependencies,
            ...manifest.optionalDependencies,
            ...manifest.peerDependencies,
        };
        for (const name of Object.keys(wanted)) {
            if (excluded.has(name))
                continue;
            const target = resolve(name, folder);
            if (target)
                visit(target); // an optional one for another platform is simply absent
        }
    };
    if (!fs.existsSync(root))
        return found;
    const top = readJson(path.join(scripts, 'package.json'));
    for (const name of Object.keys(top.dependencies || {})) {
        if (excluded.has(name))
            continue;
        const target = resolve(name, scripts);
        if (!target)
            throw new Error(`${name} is not installed in ${root}: run ./build-aux/install-deps.sh`);
        visit(target);
    }
    return found;
}

// Machine code for one processor: the platform packages that npm picks by "cpu".
function isPlatformPackage(manifest) {
    return Array.isArray(manifest.cpu) && manifest.cpu.length > 0;
}

// Where the Dart VM is bundled the adapters never load the JavaScript build of Sass.
function excludedPackages(scripts) {
    const platform = path.join(scripts, 'node_modules', `sass-embedded-${process.platform}-${process.arch}`);
    return fs.existsSync(path.join(platform, 'dart-sass')) ? new Set(['sass']) : new Set();
}

const licenceName = /^(licen[cs]e|copying|notice)([.-].*)?$/i;

function licenceFiles(folder) {
    const files = [];
    const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
            if (entry.name === 'node_modules')
                continue;
            const full = path.join(dir, entry.name);
            if (entry.isDirectory())
                walk(full);
            else if (entry.isFile() && licenceName.test(entry.name))
                files.push(full);
        }
    };
    walk(folder);
    return files.sort();
}

function licenceOf(manifest) {
    if (typeof manifest.license === 'string')
        return manifest.license;
    if (manifest.license && manifest.license.type)
        return manifest.license.type;
    if (Array.isArray(manifest.licenses))
        return manifest.licenses.map((l) => l.type || l).join(' OR ');
    return 'not stated';
}

// Debian's copyright file names the licences Debian keeps in /usr/share/common-licenses
// instead of repeating them.
function withCommonLicences(text) {
    return text.replace(
        /[ \t]*Apache License,?[ \t]*\n[ \t]*Version 2\.0, January 2004[\s\S]*?END OF TERMS AND CONDITIONS(\s*APPENDIX:[\s\S]*?limitations under the License\.)?/g,
        '   The Apache License 2.0: on Debian systems its text is in /usr/share/common-licenses/Apache-2.0.');
}

function notice(scripts, out) {
    // A package npm installed in several places is listed once.
    const unique = new Map();
    for (const [folder, manifest] of reachablePackages(scripts, excludedPackages(scripts)))
        unique.set(`${manifest.name}@${manifest.version}`, {folder, manifest});
    const packages = [...unique.values()]
        .sort((a, b) => a.manifest.name.localeCompare(b.manifest.name) ||
                        a.manifest.version.localeCompare(b.manifest.version));
    const lines = [
        'Third-party software bundled with Mirevale',
        '==========================================',
        '',
    ];
    if (packages.length === 0) {
        lines.push('This build bundles no tools: it uses those installed on the system.', '');
    } else {
        lines.push('Mirevale runs these npm packages, installed under its resource folder. Each keeps',
                   'its own licence, stated in its package.json and given in full below.', '');
        const width = Math.max(...packages.map((p) => `${p.manifest.name} ${p.manifest.version}`.length));
        for (const {manifest} of packages)
            lines.push(`  ${`${manifest.name} ${manifest.version}`.padEnd(width)}  ${licenceOf(manifest)}`);
        lines.push('');
        for (const {folder, manifest} of packages) {
            const title = `${manifest.name} ${manifest.version} (${licenceOf(manifest)})`;
            lines.push('-'.repeat(78), title, '-'.repeat(78), '');
            const files = licenceFiles(folder);
            if (files.length === 0)
                lines.push(`The package ships no licence file; its package.json states ${licenceOf(manifest)}.`, '');
            for (const file of files) {
                if (files.length > 1)
                    lines.push(`${path.relative(folder, file)}:`, '');
                lines.push(fs.readFileSync(file, 'utf8').replace(/\r\n/g, '\n').trimEnd(), '');
            }
        }
    }
    fs.mkdirSync(path.dirname(out), {recursive: true});
    fs.writeFileSync(out, lines.join('\n'));
}

function copyright(licence, notice, out) {
    const text = fs.readFileSync(licence, 'utf8').trimEnd() + '\n\n' + withCommonLicences(fs.readFileSync(notice, 'utf8'));
    if (/TERMS AND CONDITIONS FOR USE, REPRODUCTION/.test(text))
        throw new Error('a full Apache License is left in the copyright file');
    fs.writeFileSync(out, text);
}

// What never runs: tests, documentation, examples, type declarations and TypeScript sources,
// source maps, web pages, native build inputs, dotfiles, and npm's own bookkeeping.
const prunedFolders = new Set(['test', 'tests', '__tests__', 'doc', 'docs', 'example', 'examples',
                               'benchmark', 'benchmarks', 'coverage', 'man', '.bin']);
const prunedFiles = [
    /^\./, /\.(md|markdown|ts|mts|cts|tsx|map|html?|flow|gyp|gypi|h|hpp|c|cc|cpp|tsbuildinfo)$/i,
    /^(changelog|changes|history|readme|authors|contributors)([.-].*)?$/i, licenceName,
    /^tsconfig.*\.json$/, /^Makefile$/,
];

function isPruned(name, isDir) {
    if (isDir)
        return prunedFolders.has(name) || name.startsWith('.');
    return prunedFiles.some((rule) => rule.test(name));
}

function head(file, length) {
    const fd = fs.openSync(file, 'r');
    try {
        const bytes = Buffer.alloc(length);
        return bytes.subarray(0, fs.readSync(fd, bytes, 0, length, 0));
    } finally {
        fs.closeSync(fd);
    }
}

function isProgram(file) {
    const start = head(file, 4);
    return start.subarray(0, 2).toString('latin1') === '#!' || isElf(file);
}

function isElf(file) {
    const fd = fs.openSync(file, 'r');
    try {
        const head = Buffer.alloc(4);
        return fs.readSync(fd, head, 0, 4, 0) === 4 && head.equals(Buffer.from([0x7f, 0x45, 0x4c, 0x46]));
    } finally {
        fs.closeSync(fd);
    }
}

// Copies one tree: 0755 folders, 0755 the programs (scripts with "#!" and machine code),
// 0644 the rest, whatever the checkout or the package gave them. Links stay links (the adapters link into node_modules); each must
// still lead to a staged file, which stage() checks.
function copyTree(from, to, {prune, skip = () => false}) {
    fs.mkdirSync(to, {recursive: true, mode: 0o755});
    fs.chmodSync(to, 0o755);
    for (const entry of fs.readdirSync(from, {withFileTypes: true})) {
        const source = path.join(from, entry.name);
        const target = path.join(to, entry.name);
        if (skip(source) || (prune && isPruned(entry.name, entry.isDirectory())))
            continue;
        if (entry.isDirectory()) {
            copyTree(source, target, {prune, skip});
        } else if (entry.isSymbolicLink()) {
            fs.symlinkSync(fs.readlinkSync(source), target);
        } else if (entry.isFile()) {
            fs.copyFileSync(source, target);
            fs.chmodSync(target, isProgram(source) ? 0o755 : 0o644);
        }
    }
    // A folder whose files were all pruned is not installed (nor left behind by an uninstall).
    if (fs.readdirSync(to).length === 0)
        fs.rmdirSync(to);
}

function filesBelow(dir) {
    const files = [];
    if (!fs.existsSync(dir))
        return files;
    for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory())
            files.push(...filesBelow(full));
        else
            files.push(full);
    }
    return files;
}

function stage(resources, root, systemTools) {
    const scripts = path.join(resources, 'scripts');
    const share = path.join(root, 'share', 'mirevale', 'resources');
    const lib = path.join(root, 'lib', 'mirevale', 'node_modules');
    fs.rmSync(root, {recursive: true, force: true});
    // The desktop entry and the icons go where desktops look for them.
    const elsewhere = new Set([path.join(resources, 'mirevale.desktop'),
                               path.join(resources, 'images', 'icons'),
                               path.join(scripts, 'node_modules')]);
    copyTree(resources, share, {prune: false,
                                skip: (file) => elsewhere.has(file) || path.basename(file).startsWith('.')});
    if (systemTools) {
        // The adapters find the system's packages where they would find the bundled ones.
        const modules = path.join(share, 'scripts', 'node_modules');
        fs.mkdirSync(modules, {recursive: true, mode: 0o755});
        for (const name of Object.keys(readJson(path.join(scripts, 'package.json')).dependencies || {})) {
            const found = systemPackage(name);
            if (found) {
                fs.mkdirSync(path.dirname(path.join(modules, name)), {recursive: true, mode: 0o755});
                fs.symlinkSync(found, path.join(modules, name));
            }
        }
    } else {
        const modules = path.join(scripts, 'node_modules');
        fs.mkdirSync(lib, {recursive: true, mode: 0o755});
        for (const [folder, manifest] of reachablePackages(scripts, excludedPackages(scripts))) {
            const relative = path.relative(modules, folder);
            const platform = isPlatformPackage(manifest);
            if (platform && relative.split(path.sep).includes('node_modules'))
                throw new Error(`${relative}: a nested platform package would not be found in lib/`);
            copyTree(folder, path.join(platform ? lib : path.join(share, 'scripts', 'node_modules'), relative),
                     {prune: true, skip: (file) => path.basename(file) === 'node_modules'});
        }
    }
    const broken = filesBelow(root).filter((file) => {
        if (!fs.lstatSync(file).isSymbolicLink())
            return false;
        if (!fs.existsSync(file))
            return true;
        return !systemTools && (path.isAbsolute(fs.readlinkSync(file)) ||
                                path.relative(root, fs.realpathSync(file)).startsWith('..'));
    });
    if (systemTools) {
        // What leads to a package the system lacks goes; configuring named that package.
        for (const file of broken)
            fs.unlinkSync(file);
    } else if (broken.length > 0)
        throw new Error('links that lead to nothing staged:\n  ' +
                        broken.map((file) => `${path.relative(root, file)} -> ${fs.readlinkSync(file)}`).join('\n  '));
    const misplaced = filesBelow(path.join(root, 'share'))
        .filter((file) => !fs.lstatSync(file).isSymbolicLink() && isElf(file));
    if (misplaced.length > 0)
        throw new Error('machine code under share/, which must stay architecture-independent:\n  ' +
                        misplaced.map((file) => path.relative(root, file)).join('\n  '));
}

function size(dirs) {
    let bytes = 0;
    let count = 0;
    for (const dir of dirs) {
        for (const file of filesBelow(dir)) {
            bytes += fs.lstatSync(file).size;
            ++count;
        }
    }
    console.log(`Installed tree: ${(bytes / 1e6).toFixed(1)} MB in ${count} files (${dirs.join(', ')})`);
    return bytes;
}

// For MIREVALE_SYSTEM_TOOLS: each tool package that node cannot find from the system's own
// module folders (run from / so that no checkout's node_modules answers).
function systemPackage(name) {
    try {
        return path.dirname(require.resolve(`${name}/package.json`, {paths: ['/']}));
    } catch (error) {
        // A package whose exports hide package.json: its folder is the one above node_modules/NAME/….
        try {
            const main = require.resolve(name, {paths: ['/']});
            const at = main.lastIndexOf(`${path.sep}${name}${path.sep}`);
            return at < 0 ? null : main.slice(0, at + name.length + 1);
        } catch (again) {
            return null;
        }
    }
}

function checkSystem(scripts) {
    const top = readJson(path.join(scripts, 'package.json'));
    const missing = Object.keys(top.dependencies || {}).filter((name) => !systemPackage(name));
    console.log(missing.join(';'));
}

const [command, ...args] = process.argv.slice(2);
try {
    if (command === 'notice' && args.length === 2)
        notice(path.resolve(args[0]), path.resolve(args[1]));
    else if (command === 'copyright' && args.length === 3)
        copyright(...args.map((file) => path.resolve(file)));
    else if (command === 'stage' && args.length >= 2)
        stage(path.resolve(args[0]), path.resolve(args[1]), args.includes('--system-tools'));
    else if (command === 'size' && args.length >= 1)
        size(args.map((dir) => path.resolve(dir)));
    else if (command === 'check-system' && args.length === 1)
        checkSystem(path.resolve(args[0]));
    else
        throw new Error('usage: bundle.js notice SCRIPTS OUT | copyright LICENSE NOTICE OUT | stage RESOURCES ROOT [--system-tools] | ' +
                        'size DIR... | check-system SCRIPTS');
} catch (error) {
    process.stderr.write(`bundle.js: ${error.message}\n`);
    process.exit(1);
}
