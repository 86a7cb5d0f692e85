// The file-system services the page calls through the bridge. Every path passes the file
// scope before anything is touched; a refusal or failure answers with a one-line error.
//
//   fs_read_text   {path}                    -> text (UTF-8, byte-order mark removed,
//                                               invalid sequences replaced by U+FFFD)
//   fs_read_bytes  {path}                    -> bytes
//   fs_write_bytes raw body, header X-Path   -> null (percent-encoded absolute path;
//                                               written atomically, see safe_write.h)
//   fs_create_new  {path}                    -> null; only when nothing exists there
//   fs_read_dir    {path}                    -> [{name, isDirectory, isFile, isSymlink}]
//                                               one level; links are reported as links
//   fs_stat        {path}                    -> {isFile, isDirectory, isSymlink, size,
//                                               mtime (ms since the epoch), readonly}
//   fs_exists      {path}                    -> bool
//   fs_mkdir       {path, recursive?}        -> null
//   fs_watch       {path, recursive?, delayMs?} -> watch id; changes arrive as the event
//                                               "fs-watch" {id, events: [{type, paths}]}
//   fs_unwatch     {id}                      -> null
//
// Reads and writes run one after another on a worker thread, in the order they arrived,
// so a read that follows a write sees what was written. Watches live on the main context.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
#include "policy/scope.h"
#include "services/watch.h"

namespace quillora {

// Registers the services above. Must be called on the thread that runs the main context,
// where the dispatcher will also call them. `scope` must outlive the dispatcher. The
// returned registry holds the page's watches; the shell clears it when the page reloads.
std::shared_ptr<WatchRegistry> register_fs_services(Dispatcher& dispatcher, FileScope& scope, EventSink events);

}  // namespace quillora
