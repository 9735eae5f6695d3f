#pragma once

// A function that catches an exception, or whose cleanup must run while one
// passes through it, is kept a function of its own, never inlined into its
// callers. The page's program catches exceptions only in the functions it
// names (src/frontend/host/web/exception_catchers.txt, each name checked
// against the libraries before the link); everywhere else an exception
// passes straight through, as if the function had nothing to clean up. A new catch, or a
// cleanup that must run on the page, gets this mark and a line in that list.
#define QOR_CATCHES [[gnu::noinline]]
