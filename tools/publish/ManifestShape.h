#pragma once

#include <json/json.h>

#include <initializer_list>
#include <string>

// The members of a release manifest that the publisher's tool reads back
// (a previous release for build --previous and bundle), checked for their
// JSON types before any is read, so that a hand-edited manifest is refused
// with a line instead of ending the tool: the root must be an object;
// "java", "java"."lzma", "osx", "osx"."index" (the package index), "osx"."64"
// and "osx"."64"."jre" objects;
// "rollout" an object holding a string "start" and a number "hours";
// the digests, addresses, "release", "expires" and the runtime's "version"
// strings; the sizes numbers; "sequence" a number, and when it is whole,
// one that fits a signed 64-bit integer. An absent or null member is
// always allowed (the reader takes it as absent). Stateless; any thread.
namespace ManifestShape {

// "" when root has the shape above; otherwise the first member that does
// not, with what it holds: "\"java\" is an array, not an object".
std::string problem(const Json::Value& root);

// The member path of value, each step taken only from an object; null when
// a step is missing or no object, so that a manifest of any shape can be
// looked into (jsoncpp's operator[] throws on an array or a string). The
// answer refers into value, or to a null that lives for the process.
const Json::Value& memberAt(const Json::Value& value, std::initializer_list<const char*> path);

}  // namespace ManifestShape
