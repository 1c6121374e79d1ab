'use strict';
// Runs in a worker thread: planning costs settings × controls, and here it
// cannot hold up the requests the service's own thread is answering.

const { makePlan } = require('./rack-plan');

// taught: {slot key: {aliases, names, spots}}
module.exports = ({ chain, slots, taught }) => makePlan(chain, slots, (slot) => taught[slot.key]);
