'use strict';
// Hooks of the warm worker (see worker/worker.js) for the CoffeeScript adapter.
const path = require('path');

module.exports = ({modules}) => ({
    preload: ['coffeescript'],
    fresh: [path.join(modules, 'coffeescript/lib/coffeescript/command.js')], // collects sources
});
