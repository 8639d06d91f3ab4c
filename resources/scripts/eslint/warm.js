'use strict';
// Hooks of the warm worker (see worker/worker.js) for the ESLint adapter.
module.exports = () => ({
    // A project's own configuration is that project's code: it never runs beside others'.
    refuse: (args) => (args.includes('--config')
                           ? 'a project configuration runs in a process of its own' : null),
});
