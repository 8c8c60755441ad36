#pragma once

#include <string>
#include <vector>

namespace osx {

// A mark a process leaves for the programs it starts (they inherit it in
// their environment), without touching the disk: set before starting them,
// taken (read and removed) by the started program.
//
// Setting a mark never changes this process's own environment: the
// environment is read without a lock by any thread (libcurl reads the proxy
// variables at every transfer), and adding a variable while another thread
// reads it can crash that thread (the array it reads is reallocated). Marks
// set are kept here instead and reach the environment of every program
// spawnProcess starts (environmentForChildren). Taking an inherited mark
// removes it from the environment, which moves entries in place and frees
// nothing. Names are environment variable names.
//
// Threads: all functions may be called from any thread.
void setProcessMark(const std::string& name, const std::string& value);
// The mark's value ("" when unset): one set here, else the one this process
// inherited; from then on it goes no further (no program started later
// inherits it).
std::string takeProcessMark(const std::string& name);
// The environment for a program this process starts: its own, without the
// marks taken, with the marks set ("NAME=value" texts).
std::vector<std::string> environmentForChildren();

}  // namespace osx
