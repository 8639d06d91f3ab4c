'use strict';
// A long-lived host for the tool adapters of this folder: it loads a tool's libraries once and
// then runs the adapter afresh for each request, as if it had been started on its own.
//   node worker.js [--idle-ms=N] [--scripts=DIR] [--project-code]
// Requests arrive on standard input and answers leave on file descriptor 3, one JSON object a
// line (standard output and error belong to the tools and are captured per request):
//   {"id": 1, "script": ABS, "args": [...], "cwd": ABS, "stdin": BASE64|null}
//   {"id": 1, "status": 0, "stdout": BASE64, "stderr": BASE64, "rss": BYTES}
//   {"id": 1, "fallback": "why"}  the result might differ from a run of its own: run it so
//   {"id": 1, "projectCode": "what"}  the run would load code that is not a tool's (a Less
//                                     @plugin, a Stylus use()): refused before it ran
//   {"id": 2, "preload": ABS}  load that script's tool now, answered {"id": 2, "preloaded": true}
// Answers carry "slots": the runs of that tool the worker takes at once (see serve below);
// they come in the order the runs end.
// Before the first answer it says {"ready": true}.
// A worker serves every project, so code from a project never runs in it: anything loaded from
// outside the scripts folders (this one and DIR) is refused. Only a worker started with
// --project-code, which serves one project alone, runs it.
// The process exits when its input closes or after five idle minutes (or N milliseconds).
const fs = require('fs');
const path = require('path');
const Module = require('module');
const {Readable} = require('stream');
const {pathToFileURL} = require('url');
const readline = require('readline');

const ANSWERS = 3;
const idleOption = process.argv.find((arg) => arg.startsWith('--idle-ms='));
const IDLE_EXIT_MS = idleOption ? Number(idleOption.slice('--idle-ms='.length)) : 5 * 60 * 1000;
const scripts = fs.realpathSync(path.resolve(__dirname, '..'));
const modules = path.join(scripts, 'node_modules');
const runsProjectCode = process.argv.includes('--project-code');
const toolFolders = [scripts];
for (const arg of process.argv) {
    if (arg.startsWith('--scripts=')) {
        try {
            toolFolders.push(fs.realpathSync(arg.slice('--scripts='.length)));
        } catch (error) {
            // only this folder's tools then
        }
    }
}
function realPath(filename) {
    try {
        return fs.realpathSync(path.resolve(filename));
    } catch (error) {
        return filename;
    }
}
function isToolCode(filename) {
    return toolFolders.some((folder) => filename === folder || filename.startsWith(folder + path.sep));
}
const PROJECT_CODE = Symbol('project code');
// Stops the request before project code runs in a shared worker; its answer says so.
function refuseProjectCode(what) {
    if (current && !current.projectCode)
        current.projectCode = what;
    throw PROJECT_CODE;
}

const requests = process.stdin;
const realStdout = process.stdout;
const realStderr = process.stderr;
const initialListeners = {};
const consoleMethods = ['log', 'info', 'warn', 'error', 'debug', 'trace', 'dir'];
const savedConsole = Object.fromEntries(consoleMethods.map((name) => [name, console[name]]));

// Entry scripts, and the modules the tools name as keeping per-run state at their top level
// (see warm.js below), are evaluated again for every request; the libraries below them stay
// loaded.
function isFresh(filename) {
    return freshModules.has(filename) || path.basename(path.dirname(filename)) === 'bin';
}

const EXIT = Symbol('process.exit');
let current = null; // the request being served
let generation = 0;
let fakeStdin = null;

function isModuleScope(filename) {
    for (let dir = path.dirname(filename); dir !== path.dirname(dir); dir = path.dirname(dir)) {
        const manifest = path.join(dir, 'package.json');
        if (fs.existsSync(manifest)) {
            try {
                return JSON.parse(fs.readFileSync(manifest, 'utf8')).type === 'module';
            } catch (error) {
                return false;
            }
        }
    }
    return false;
}

// Entry scripts run again on every require; an ES module entry is imported under a new URL,
// since the module map keeps one instance per URL (its own imports keep theirs).
const originalLoad = Module._load;
Module._load = function (request, parent, isMain) {
    if (!current)
        return originalLoad.apply(this, arguments);
    let filename;
    try {
        filename = Module._resolveFilename(request, parent, isMain);
    } catch (error) {
        return originalLoad.apply(this, arguments);
    }
    if (!runsProjectCode && path.isAbsolute(filename) && !isToolCode(filename))
        refuseProjectCode(filename);
    const replacement = current.tool.replace && current.tool.replace(filename);
    if (replacement)
        return replacement;
    if (!path.isAbsolute(filename) || !isFresh(filename))
        return originalLoad.apply(this, arguments);
    if (filename.endsWith('.mjs') || (!filename.endsWith('.cjs') && isModuleScope(filename))) {
        const url = `${pathToFileURL(filename).href}?run=${++generation}`;
        const request = current;
        request.pending.add(url);
        import(url).then(() => request.pending.delete(url),
                         (error) => { request.pending.delete(url); failed(request, error); });
        return {};
    }
    delete require.cache[filename];
    return originalLoad.apply(this, arguments);
};

function failed(request, error) {
    if (error === EXIT || error === PROJECT_CODE || request.exited || request.failure)
        return;
    request.failure = String((error && error.stack) || error);
}

process.on('uncaughtException', (error) => {
    if (current)
        failed(current, error);
});
process.on('unhandledRejection', (error) => {
    if (current)
        failed(current, error);
});

function capture(request, target) {
    return function (chunk, encoding, callback) {
        if (typeof encoding === 'function') {
            callback = encoding;
            encoding = undefined;
        }
        if (current === request && !request.exited && chunk !== undefined && chunk !== null)
            target.push(Buffer.isBuffer(chunk) ? Buffer.from(chunk)
                        : typeof chunk === 'string' ? Buffer.from(chunk, encoding || 'utf8')
                        : Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength));
        if (callback)
            process.nextTick(callback);
        return true;
    };
}

function exitFor(request) {
    return function (code) {
        if (current === request && !request.exited) {
            if (code !== undefined)
                process.exitCode = code;
            request.exited = true;
            request.status = Number(process.exitCode) || 0;
            runExitListeners(request);
        }
        throw EXIT;
    };
}

function addedListeners(event) {
    const before = initialListeners[event] || [];
    return process.listeners(event).filter((listener) => !before.includes(listener));
}

function runExitListeners(request) {
    for (const listener of addedListeners('exit')) {
        process.removeListener('exit', listener);
        try {
            listener.call(process, request.status);
        } catch (error) {
            failed(request, error);
        }
    }
}

Object.defineProperty(process, 'stdin', {
    configurable: true,
    enumerable: true,
    get: () => fakeStdin,
});

const realExit = process.exit;
const realReallyExit = process.reallyExit;

const PROJECT_PLUGINS = 'The run loads plugins of the project.';

function insideModules(file) {
    const relative = path.relative(modules, path.resolve(String(file || '')));
    return relative !== '' && !relative.startsWith('..') && !path.isAbsolute(relative);
}

// What the hooks below are given of the worker.
const worker = {
    scripts,
    modules,
    PROJECT_PLUGINS,
    namesPlugins: (args) => args.some((arg) => arg.startsWith('--use=')),
    insideModules,
    // The request being served, or null; a failure makes its answer a fallback.
    current: () => current,
    failed: (request, error) => failed(request, error),
    // Whether this worker serves one project alone, and so may run that project's code.
    runsProjectCode,
    // Whether a file is the tools' own code (under the scripts folders), links resolved.
    isToolCode: (file) => isToolCode(realPath(String(file || ''))),
    // Stops the current run before project code runs in it (see the top).
    refuseProjectCode,
};

// What a tool needs so that a run in this process equals a run of its own comes with its
// adapter: <tool folder>/warm.js, where there is one, exports a function of the worker object
// above returning the tool's hooks (any of them may be left out):
//   load()       once, before the tool's first run (may be async)
//   reset(args)  before each of its runs;  settle()  after each
//   replace(filename)  a module to hand out in place of the one at filename
//   fresh        absolute paths of modules that keep per-run state at their top level
//   refuse(args) why a run with these arguments must run in a process of its own, or null
//   preload      modules under node_modules that a first run loads, loaded by a preload request
//   prefixes     true for a stylesheet tool: a preload readies the vendor prefixer too
//   serve(message)  set by load(): runs a request without the process's own state and
//                gives {status, stdout, stderr} (strings) or {fallback}; such runs go on at
//                once, at most `slots` of them (the answers say how many)
const tools = new Map();
for (const entry of fs.readdirSync(scripts, {withFileTypes: true})) {
    const hooks = path.join(scripts, entry.name, 'warm.js');
    if (entry.name !== 'node_modules' && fs.existsSync(hooks))
        tools.set(entry.name, require(hooks)(worker));
}
const freshModules = new Set([...tools.values()].flatMap((tool) => tool.fresh || []));

function toolName(script) {
    // A missing script fails when it is loaded.
    return path.relative(scripts, realPath(script)).split(path.sep)[0];
}

function toolFor(script) {
    return tools.get(toolName(script)) || {};
}

async function preload(script) {
    const tool = toolFor(script);
    if (tool.load && !tool.loaded) {
        tool.loaded = true;
        await tool.load();
    }
    for (const name of tool.preload || [])
        require(path.join(modules, name));
    // A stylesheet's first run with vendor prefixes would load autoprefixer and work out the
    // prefixes of the default browsers (a quarter of a second): done here instead, a moment
    // after the answer, so that the runs a build sends on it are handed to the compiler first.
    if (tool.prefixes && !prefixerReady) {
        prefixerReady = true;
        setTimeout(() => {
            try {
                require(path.join(scripts, 'lib/source-maps.js'))
                    .prefix('a { display: flex }', null, {output: null, browsersRoot: null},
                            path.join(scripts, 'warm-up.css'));
            } catch (error) {
                // the run that needs it says why
            }
        }, 20).unref();
    }
}
let prefixerReady = false;

// What keeps a process of its own alive; a run has ended when only the worker's own remain.
function activeResources() {
    const counts = new Map();
    for (const name of process.getActiveResourcesInfo())
        counts.set(name, (counts.get(name) || 0) + 1);
    return counts;
}

function withinBaseline(baseline) {
    for (const [name, count] of activeResources()) {
        if (count > (baseline.get(name) || 0))
            return false;
    }
    return true;
}

async function waitForQuiet(request, baseline) {
    let spins = 0;
    let quiet = 0;
    for (;;) {
        if (spins++ < 200)
            await new Promise((resolve) => setImmediate(resolve));
        else
            await new Promise((resolve) => setTimeout(resolve, 1));
        if (request.exited || request.failure || request.projectCode)
            return;
        if (request.pending.size === 0 && withinBaseline(baseline)) {
            if (++quiet >= 2)
                return;
        } else {
            quiet = 0;
        }
    }
}

async function serve(message) {
    const script = message.script;
    const tool = toolFor(script);
    const refused = !runsProjectCode && tool.refuse && tool.refuse(message.args || []);
    if (refused)
        return {id: message.id, fallback: refused};
    if (tool.load && !tool.loaded) {
        tool.loaded = true;
        await tool.load();
    }
    const request = {
        tool, pending: new Set(), exited: false, failure: null, projectCode: null, status: 0,
        stdout: [], stderr: [],
    };
    const baseline = activeResources();
    for (const event of ['exit', 'beforeExit'])
        initialListeners[event] = process.listeners(event);

    fakeStdin = new Readable({read() {}});
    fakeStdin.push(message.stdin ? Buffer.from(message.stdin, 'base64') : Buffer.alloc(0));
    fakeStdin.push(null);
    process.argv = [process.execPath, script, ...message.args];
    process.chdir(message.cwd);
    process.exitCode = undefined;
    realStdout.write = capture(request, request.stdout);
    realStderr.write = capture(request, request.stderr);
    process.exit = exitFor(request);
    process.reallyExit = process.exit;
    if (tool.reset)
        tool.reset(message.args);
    // The project's own modules load afresh for each run, as in a process of its own: a plugin
    // edited between two saves is the edited one.
    if (runsProjectCode) {
        for (const name of Object.keys(require.cache)) {
            if (!isToolCode(name))
                delete require.cache[name];
        }
    }
    current = request;
    try {
        Module._load(script, null, true);
    } catch (error) {
        failed(request, error);
    }
    const over = () => request.exited || request.failure || request.projectCode;
    if (!over()) {
        await waitForQuiet(request, baseline);
        if (!over()) {
            for (const listener of addedListeners('beforeExit')) {
                process.removeListener('beforeExit', listener);
                listener.call(process, Number(process.exitCode) || 0);
            }
            await waitForQuiet(request, baseline);
        }
        if (!over()) {
            request.exited = true;
            request.status = Number(process.exitCode) || 0;
            runExitListeners(request);
        }
    }
    current = null;
    if (tool.settle)
        tool.settle();
    for (const event of ['exit', 'beforeExit']) {
        for (const listener of addedListeners(event))
            process.removeListener(event, listener);
    }
    for (const name of consoleMethods)
        console[name] = savedConsole[name];
    process.exit = realExit;
    process.reallyExit = realReallyExit;
    process.exitCode = undefined;
    delete process.exitcode;
    if (request.projectCode)
        return {id: message.id, projectCode: request.projectCode};
    if (request.failure)
        return {id: message.id, fallback: request.failure};
    return {
        id: message.id,
        status: request.status,
        stdout: Buffer.concat(request.stdout).toString('base64'),
        stderr: Buffer.concat(request.stderr).toString('base64'),
        rss: process.memoryUsage.rss(),
    };
}

function answer(object) {
    const line = Buffer.from(JSON.stringify(object) + '\n');
    for (let offset = 0; offset < line.length;)
        offset += fs.writeSync(ANSWERS, line, offset);
}

let idle = null;
// A full collection a moment after the last run gives the memory of its big texts and trees
// back to the system: a worker waits far longer than it works.
require('v8').setFlagsFromString('--expose-gc');
const collect = require('vm').runInNewContext('gc');
const COLLECT_AFTER_MS = 1000;
let collection = null;

function armIdle() {
    clearTimeout(idle);
    idle = setTimeout(() => realExit(0), IDLE_EXIT_MS);
    idle.unref();
    clearTimeout(collection);
    collection = setTimeout(() => {
        if (!busy && inFlight === 0)
            collect();
    }, COLLECT_AFTER_MS);
    collection.unref();
}

const queue = [];
let busy = false;
let closing = false;
let inFlight = 0; // runs of tools that serve several at once (see serveAtOnce below)

function settled() {
    if (busy || inFlight > 0)
        return;
    if (closing)
        realExit(0);
    armIdle();
}

// A tool whose hooks have serve(message) takes its runs without the process's own state
// (arguments, folder, output): several run at once, each answered as it ends.
function serveAtOnce(tool, message) {
    ++inFlight;
    tool.serve(message)
        .then((result) => {
            if ('fallback' in result)
                return {id: message.id, fallback: result.fallback};
            return {id: message.id, status: result.status,
                    stdout: Buffer.from(result.stdout || '').toString('base64'),
                    stderr: Buffer.from(result.stderr || '').toString('base64'),
                    rss: process.memoryUsage.rss()};
        }, (error) => ({id: message.id, fallback: String((error && error.stack) || error)}))
        .then((result) => {
            result.slots = tool.slots || 1;
            answer(result);
            --inFlight;
            settled();
        });
}

async function drain() {
    if (busy)
        return;
    busy = true;
    clearTimeout(idle);
    clearTimeout(collection);
    while (queue.length > 0) {
        const line = queue.shift();
        let message;
        try {
            message = JSON.parse(line);
        } catch (error) {
            answer({id: null, fallback: `Unreadable request: ${error.message}`});
            continue;
        }
        let result;
        try {
            if (message.preload) {
                await preload(message.preload);
                result = {id: message.id, preloaded: true, slots: toolFor(message.preload).slots || 1};
            } else {
                const tool = toolFor(message.script);
                if (tool.load && !tool.loaded) {
                    tool.loaded = true;
                    await tool.load();
                }
                const refused = !runsProjectCode && tool.refuse && tool.refuse(message.args || []);
                if (tool.serve && !refused) {
                    serveAtOnce(tool, message);
                    continue;
                }
                result = await serve(message);
            }
        } catch (error) {
            current = null;
            result = {id: message.id, fallback: String((error && error.stack) || error)};
        }
        if (result.slots === undefined)
            result.slots = 1;
        answer(result);
    }
    busy = false;
    settled();
}

// The worker's own output never mixes with the tools': nothing it prints goes to fd 1 or 2.
realStdout.write = () => true;
realStderr.write = () => true;
readline.createInterface({input: requests, crlfDelay: Infinity})
    .on('line', (line) => {
        if (line.trim()) {
            queue.push(line);
            drain();
        }
    })
    .on('close', () => {
        closing = true;
        if (!busy && inFlight === 0)
            realExit(0);
    });
answer({ready: true});
armIdle();
