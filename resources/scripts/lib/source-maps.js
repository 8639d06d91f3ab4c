'use strict';
// What every adapter does with a source map and the vendor prefixes, given these options:
//   --source-map=inline|file     none without it
//   --source-map-file=PATH       where a "file" map is written (the caller moves it beside
//                                the output)
//   --source-map-url=URL         what the output's sourceMappingURL comment names
//   --source-map-contents        the map carries the sources' text
//   --source-map-in=PATH         the map of the previous step, which the new one leads through
//   --output=PATH                the output's place: sources are named relative to its folder
//   --autoprefix                 add vendor prefixes (stylesheets)
//   --browsers-root=DIR          the folder whose browserslist chooses the browsers
const fs = require('fs');
const path = require('path');
const {fileURLToPath} = require('url');

function takeOption(options, arg) {
    const equals = arg.indexOf('=');
    const name = equals < 0 ? arg : arg.slice(0, equals);
    const value = equals < 0 ? null : arg.slice(equals + 1);
    switch (name) {
    case '--source-map':
        if (!['inline', 'file', 'none'].includes(value))
            throw new Error(`--source-map takes inline, file or none, not ${value}`);
        options.sourceMap = value === 'none' ? null : value;
        return true;
    case '--source-map-file':
        options.mapFile = value;
        return true;
    case '--source-map-url':
        options.mapUrl = value;
        return true;
    case '--source-map-contents':
        options.contents = true;
        return true;
    case '--source-map-in':
        options.mapIn = value;
        return true;
    case '--output':
        options.output = value;
        return true;
    case '--autoprefix':
        options.autoprefix = true;
        return true;
    case '--browsers-root':
        options.browsersRoot = value;
        return true;
    default:
        return false;
    }
}

// Splits the shared options off an argument list; the tool's own stay in order.
function splitArguments(args) {
    const shared = {sourceMap: null, mapFile: null, mapUrl: null, contents: false, mapIn: null,
                    output: null, autoprefix: false, browsersRoot: null};
    const rest = [];
    for (const arg of args) {
        if (!arg.startsWith('--') || !takeOption(shared, arg))
            rest.push(arg);
    }
    if (shared.sourceMap === 'file' && (!shared.mapFile || !shared.mapUrl))
        throw new Error('--source-map=file needs --source-map-file and --source-map-url');
    if (shared.sourceMap && !shared.output)
        throw new Error('--source-map needs --output');
    return {shared, rest};
}

function wantsMap(shared) {
    return Boolean(shared.sourceMap);
}

function absoluteSource(source, base) {
    if (/^file:/.test(source))
        return fileURLToPath(source);
    if (/^[a-z][a-z0-9+.-]*:/i.test(source))
        return source; // data:, or a tool's own scheme: kept as it is
    return path.resolve(base, source);
}

// The same map with every source an absolute path (sources given relative to base).
function withAbsoluteSources(map, base) {
    const root = map.sourceRoot ? absoluteSource(map.sourceRoot, base) : base;
    return Object.assign({}, map, {
        sources: (map.sources || []).map((source) => absoluteSource(source, root)),
        sourceRoot: undefined,
    });
}

function readPrevious(shared) {
    if (!shared.mapIn)
        return null;
    try {
        return JSON.parse(fs.readFileSync(shared.mapIn, 'utf8'));
    } catch (error) {
        return null; // a lost map leads to the intermediate file rather than failing the run
    }
}

// The map as written: sources relative to the output's folder, no source root, the sources'
// text only when asked for.
function finalMap(map, shared) {
    const folder = path.dirname(path.resolve(shared.output));
    const sources = (map.sources || []).map((source) => {
        if (!path.isAbsolute(source))
            return source;
        return path.relative(folder, source).split(path.sep).join('/');
    });
    const final = {version: 3, file: path.basename(shared.output), sourceRoot: '', sources,
                   names: map.names || [], mappings: map.mappings};
    if (shared.contents) {
        final.sourcesContent = (map.sources || []).map((source, i) => {
            if (map.sourcesContent && typeof map.sourcesContent[i] === 'string')
                return map.sourcesContent[i];
            try {
                return fs.readFileSync(source, 'utf8');
            } catch (error) {
                return null;
            }
        });
    }
    return final;
}

// The output with its map attached as the options ask; kind is "css" or "js".
function attach(code, map, shared, kind) {
    if (!shared.sourceMap || !map)
        return code;
    const json = JSON.stringify(finalMap(map, shared));
    let url;
    if (shared.sourceMap === 'inline') {
        url = `data:application/json;charset=utf-8;base64,${Buffer.from(json).toString('base64')}`;
    } else {
        fs.writeFileSync(shared.mapFile, json);
        url = shared.mapUrl;
    }
    const body = code.replace(/\s+$/, '');
    const end = code.endsWith('\n') ? '\n' : '';
    return kind === 'css' ? `${body}\n/*# sourceMappingURL=${url} */${end}`
                          : `${body}\n//# sourceMappingURL=${url}${end}`;
}

// A data: URL comment a tool appended to its output, taken off: [code, map or null].
const INLINE = /\n?\/[*/]# sourceMappingURL=data:application\/json[^,]*?;base64,([A-Za-z0-9+/=]+)(?: \*\/)?\s*$/;
function detachInline(code) {
    const match = INLINE.exec(code);
    if (!match)
        return [code, null];
    return [code.slice(0, match.index), JSON.parse(Buffer.from(match[1], 'base64').toString('utf8'))];
}

// The browsers of the project's own browserslist (.browserslistrc or the package.json key, in
// its root only), else "defaults". Looked up again for every run: the project may change it.
function projectBrowsers(root) {
    const browserslist = require('browserslist');
    const env = process.env.BROWSERSLIST_ENV || process.env.NODE_ENV || 'production';
    const pick = (config) => {
        if (typeof config === 'string' || Array.isArray(config))
            return config;
        if (config && typeof config === 'object')
            return config[env] || config.defaults || null;
        return null;
    };
    if (!root)
        return 'defaults';
    const rc = path.join(root, '.browserslistrc');
    if (fs.existsSync(rc)) {
        const queries = pick(browserslist.parseConfig(fs.readFileSync(rc, 'utf8')));
        if (queries && queries.length)
            return queries;
    }
    try {
        const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
        const queries = pick(manifest.browserslist);
        if (queries && queries.length)
            return queries;
    } catch (error) {
        // no package.json, or none that parses: the defaults
    }
    return 'defaults';
}

// outer maps a later step's output onto what an earlier one gave it, inner that onto the
// sources: the map from the later output straight to the sources. Places inner does not map
// are left out rather than led to the intermediate text.
function compose(outer, inner) {
    const {SourceMapConsumer, SourceMapGenerator} = require('source-map-js');
    const outerMap = new SourceMapConsumer(outer);
    const innerMap = new SourceMapConsumer(inner);
    const generator = new SourceMapGenerator({file: outer.file});
    outerMap.eachMapping((mapping) => {
        if (mapping.source === null || mapping.originalLine === null)
            return;
        const original = innerMap.originalPositionFor({
            line: mapping.originalLine, column: mapping.originalColumn,
            bias: SourceMapConsumer.GREATEST_LOWER_BOUND,
        });
        if (original.source === null || original.line === null)
            return;
        generator.addMapping({
            generated: {line: mapping.generatedLine, column: mapping.generatedColumn},
            original: {line: original.line, column: original.column},
            source: original.source,
            name: original.name || mapping.name || undefined,
        });
    });
    const composed = generator.toJSON();
    if (inner.sourcesContent) {
        const texts = new Map(innerMap.sources.map((source, i) => [source, inner.sourcesContent[i]]));
        composed.sourcesContent = composed.sources.map((source) => texts.get(source) ?? null);
    }
    return composed;
}

// One autoprefixer per list of browsers: it works out their prefixes once and keeps them, so a
// long-lived process reuses them (the list itself is read again for every run).
const prefixers = new Map();
function prefixerFor(browsers) {
    const key = JSON.stringify(browsers);
    if (!prefixers.has(key)) {
        if (prefixers.size > 16)
            prefixers.clear();
        prefixers.set(key, require('autoprefixer')({overrideBrowserslist: browsers}));
    }
    return prefixers.get(key);
}

// Runs autoprefixer on compiled CSS, leading the map (absolute sources) through it: {css, map,
// warnings}. Synchronous: autoprefixer has no asynchronous step.
function prefix(css, map, shared, source) {
    const postcss = require('postcss');
    const to = path.resolve(shared.output || `${source}.css`);
    const plugin = prefixerFor(projectBrowsers(shared.browsersRoot));
    // From the output's own place: the compiled text is what the step maps from.
    const result = postcss([plugin]).process(css, {
        from: to, to,
        map: map ? {inline: false, annotation: false, sourcesContent: false, absolute: true} : false,
    });
    const text = result.css;
    const next = map ? compose(result.map.toJSON(), map) : null;
    return {css: text, map: next, warnings: result.warnings().map((w) => w.toString())};
}

module.exports = {prefixerFor, splitArguments, wantsMap, withAbsoluteSources, readPrevious, finalMap, attach,
                  detachInline, projectBrowsers, compose, prefix};
