#pragma once
// What the web engine needs of the process on this machine: its environment,
// the application attributes, the movies' URL scheme. Call first thing in
// main, before the application object is constructed; the program and every
// test entry that starts the engine call this one function.
void PrepareProcess();
