#pragma once

// Where a large XML document can be cut so that its pieces are parsed on several threads.

#include <cstddef>
#include <string_view>
#include <vector>

namespace QEL::Data {

/// Offsets in a document, ascending, each at the '<' that starts a child of one element, the element that holds the
/// most of the document (a world's nodes). Between two cuts lie whole children, with nothing that only parses in its
/// context: no comment, section, instruction or declaration. Fewer than two when the document does not lend itself.
///
/// The cuts are found from a quick look at the tags, which takes every '<' for the start of a tag, so they are a guess
/// for any document but a well-formed one of that kind: whoever parses the pieces apart must check that each parses as
/// a sequence of whole elements, and otherwise parse the document as one. `most` bounds the number of cuts. Reads the
/// document on several threads.
std::vector<std::size_t> CutsBetweenChildren(std::string_view document, std::size_t most);

} // namespace QEL::Data
