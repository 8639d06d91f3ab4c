'use strict';
// Hooks of the warm worker (see worker/worker.js) for the UglifyJS adapter.
module.exports = () => ({
    preload: ['uglify-js'],
});
