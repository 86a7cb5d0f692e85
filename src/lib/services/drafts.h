// Unsaved drafts kept on disk as they are typed, outside the page, so that no edit is lost
// when the page's process ends unexpectedly (killed, out of memory) or the app is quit in a
// way that asks nothing. The page writes a document's draft while it differs from the saved
// file and removes it once saved or discarded; after a restart it takes back what is left.
//
//   draft_put    {path, content} -> null   (the latest text of the document at `path`)
//   draft_remove {path}          -> null
//   draft_list                   -> [{path, content}]
//
// Drafts live as one file each in `folder` (created when first needed), named by a hash of
// the document's path. They are the app's own data: the document path is only a key and is
// never opened here, so no file-scope check applies. Requests run one after another on a
// worker thread, so a removal that follows a write always wins.
#pragma once

#include <string>

#include "bridge/dispatcher.h"

namespace quillora {

// The folder the app keeps drafts in: <user data dir>/quillora/drafts.
std::string default_drafts_folder();

void register_draft_services(Dispatcher& dispatcher, const std::string& folder);

}  // namespace quillora
