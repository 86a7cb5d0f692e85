#pragma once
// A pre-parse estimate of how deeply a page nests its elements, and a count of attributes.
//
// The HTML5 tree builder scans its stack of open elements for many tags (is there a <p> to
// close, is this end tag in scope), so a page that nests tens of thousands of elements makes
// parsing quadratic: 100,000 nested <div>s take minutes. Before parsing, the page is skimmed
// for tags and an estimate of the open-element stack is kept; the sum of its height over all
// tags approximates the parser's scanning work. Elements whose end tag may be left out
// (p, li, td ...) are not counted, since the parser closes them itself.

#include <string_view>

namespace quillora {

// Largest estimated scanning work accepted: a fixed allowance plus a generous average depth
// per tag, far above what real pages need (they stay well under a hundred levels).
inline constexpr unsigned long long kNestingWorkAllowance = 100'000'000ull;
inline constexpr unsigned long long kNestingWorkPerTag = 100ull;

// Most attributes one element may carry. The parser checks each new attribute against the
// element's earlier ones, so an element with a million attributes takes hours; real pages
// stay far below this.
inline constexpr unsigned long long kMaxAttributesPerElement = 10'000ull;

enum class PageShape { Fine, TooDeep, TooManyAttributes };

// Skims the page once (linear in its size) for the two shapes the parser cannot handle in
// reasonable time.
PageShape html_page_shape(std::string_view html);

inline bool html_nesting_within_budget(std::string_view html) { return html_page_shape(html) != PageShape::TooDeep; }

}  // namespace quillora
