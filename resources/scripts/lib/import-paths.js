'use strict';
// Imports renamed in a compiled module: "--import-as SPECIFIER PATH" makes each import,
// re-export and dynamic import of SPECIFIER name PATH instead (a module found through a load
// path, named by the path of its output, so that the output runs as it is).

// The arguments without the renames, and the renames (specifier -> path).
function takeRenames(args) {
    const renamed = new Map();
    const rest = [];
    for (let i = 0; i < args.length; ++i) {
        if (args[i] === '--import-as' && i + 2 < args.length) {
            renamed.set(args[i + 1], args[i + 2]);
            i += 2;
        } else {
            rest.push(args[i]);
        }
    }
    return {rest, renamed};
}

// Only a string right after "from", "import" or "import(" is a specifier; nothing else changes.
function renameImports(code, renamed) {
    if (renamed.size === 0)
        return code;
    return code.replace(/(\bfrom\s*|\bimport\s*\(?\s*)(["'])([^"'\\\n]*)\2/g, (whole, lead, quote, name) => {
        if (!renamed.has(name))
            return whole;
        const path = renamed.get(name);
        return lead + (/["'\\\n]/.test(path) ? JSON.stringify(path) : quote + path + quote);
    });
}

module.exports = {takeRenames, renameImports};
