// The whole-node key (WholeNodeKey in KeyReader.h) read back as a short XML-looking text, for a person to read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The node a whole-node key stands for, written as XML is: <name a="1">text<child/></name>, a comment as
// <!--text-->, a processing instruction as <?target data?>, an attribute as a="1", a namespace node as
// xmlns:p="uri", a document as its children. Names lose their namespace (the xml namespace keeps its xml:
// prefix), white space runs become one space, runs of white space alone between elements go. Cut after about
// limit bytes (at a character's boundary) with "..." after it. Nothing when key is not a whole-node key as a
// whole (another key, or a whole-node key inside other text).
std::optional<std::string> ReadableWholeNodeKey(std::string_view key, std::size_t limit);
