'use strict';
// The argument list both minifier adapters take, read into UglifyJS's option names:
//   SOURCE [--compress [k=v,...]] [--mangle [k=v,...]] [--beautify [k=v,...]] ...
// Sub-option names may be written with "-" or "_" ("indent-level" is indent_level).

// Switches that take an optional list of sub-options in the next argument.
const GROUPS = ['--compress', '--mangle', '--mangle-props', '--beautify', '--output-opts',
                '--parse', '--comments'];
// Switches without a value, as the uglify-js command has them.
const FLAGS = {
    '--annotations': (o) => { o.annotations = true; },
    '--no-annotations': (o) => { o.annotations = false; },
    '--ie': (o) => { o.ie = true; },
    '--ie8': (o) => { o.ie = true; },
    '--keep-fargs': (o) => { o.keep_fargs = true; },
    '--keep-fnames': (o) => { o.keep_fnames = true; },
    '--module': (o) => { o.module = true; },
    '--no-module': (o) => { o.module = false; },
    '--toplevel': (o) => { o.toplevel = true; },
    '--v8': (o) => { o.v8 = true; },
    '--webkit': (o) => { o.webkit = true; },
};

function parseValue(text) {
    if (text === 'true')
        return true;
    if (text === 'false')
        return false;
    if (/^-?\d+(\.\d+)?$/.test(text))
        return Number(text);
    return text.replace(/^(["'])(.*)\1$/, '$2');
}

function parseList(text) {
    const values = {};
    for (const piece of text.split(',')) {
        if (!piece.trim())
            continue;
        const equals = piece.indexOf('=');
        const key = (equals < 0 ? piece : piece.slice(0, equals)).trim().replace(/-/g, '_');
        values[key] = equals < 0 ? true : parseValue(piece.slice(equals + 1).trim());
    }
    return values;
}

function parseArguments(args, usage) {
    // Classic browser scripts: nothing is minified as a module unless asked for.
    const options = {compress: false, mangle: false, module: false};
    let source = null;
    for (let i = 0; i < args.length; ++i) {
        const arg = args[i];
        if (GROUPS.includes(arg)) {
            const hasList = i + 1 < args.length && !args[i + 1].startsWith('-');
            const raw = hasList ? args[++i] : null;
            const values = raw === null ? {} : parseList(raw);
            switch (arg) {
            case '--compress':
            case '--mangle':
            case '--parse':
                options[arg.slice(2)] = Object.assign(
                    typeof options[arg.slice(2)] === 'object' ? options[arg.slice(2)] : {}, values);
                break;
            case '--mangle-props':
                if (typeof options.mangle !== 'object')
                    options.mangle = {};
                options.mangle.properties = values;
                break;
            case '--beautify':
                options.output = Object.assign({beautify: true}, options.output, values);
                break;
            case '--output-opts':
                options.output = Object.assign({}, options.output, values);
                break;
            case '--comments':
                options.output = Object.assign({}, options.output,
                                               {comments: raw === null ? 'some' : raw});
                break;
            }
        } else if (FLAGS[arg]) {
            FLAGS[arg](options);
        } else if (arg.startsWith('-')) {
            usage(`Unknown option ${arg}`);
        } else if (source === null) {
            source = arg;
        } else {
            usage(`Unexpected argument ${arg}`);
        }
    }
    if (source === null)
        usage('No source file given');
    return {source, options};
}

module.exports = {parseArguments};
