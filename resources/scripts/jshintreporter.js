'use strict';
// JSHint reporter: prints every issue as one JSON array, an empty array when there are none.
// Each element is {"file", "error": {"reason", "line", "character", "evidence", "code"}}.
module.exports = {
    reporter(results) {
        const issues = results.map(({file, error}) => ({
            file,
            error: {
                reason: error.reason,
                line: error.line,
                character: error.character,
                evidence: error.evidence,
                code: error.code,
            },
        }));
        process.stdout.write(JSON.stringify(issues) + '\n');
    },
};
