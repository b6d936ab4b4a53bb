/*
 * Answers the page's requests about photos and documents: each command takes the database lock,
 * calls the matching storage function and turns the result into JSON, passing error texts on
 * unchanged. The guard usually holds the lock until the command returns. The two commands that
 * load a document's content give it up earlier, so that encoding, writing the file and opening it
 * do not keep the database busy.
 */
#include "core/documents/document_commands.h"

#include "core/documents/attachments.h"
#include "core/lib/data_url.h"
#include "core/documents/opened_copies.h"

namespace remdex {

CommandResult command_get_photo(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto url = photo_data_url(guard->db(), args.integer("id"));
    if (!url) return std::unexpected(url.error());
    // *url is the optional inside the expected: a deadline without a photo answers null, not an
    // error.
    return *url ? ordered_json(**url) : ordered_json(nullptr);
}

CommandResult command_list_attachments(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto listed = list_attachments(guard->db(), args.integer("id"));
    if (!listed) return std::unexpected(listed.error());
    // Starts as an array so that a deadline without documents answers [] and not null.
    ordered_json result = ordered_json::array();
    for (const auto& attachment : *listed) result.push_back(to_json(attachment));
    return result;
}

CommandResult command_add_attachment(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto added =
        add_attachment(guard->db(), args.integer("id"), args.text("name"), args.text("data"), state.now_text());
    if (!added) return std::unexpected(added.error());
    return to_json(*added);
}

CommandResult command_delete_attachment(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    if (auto deleted = delete_attachment(guard->db(), args.integer("attachmentId")); !deleted)
        return std::unexpected(deleted.error());
    return ordered_json(nullptr);
}

CommandResult command_get_attachment_data(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto content = load_attachment(guard->db(), args.integer("attachmentId"));
    // The content is already a copy in memory, so the lock can go before the encoding. guard->db()
    // must not be used after this.
    guard->release();
    if (!content) return std::unexpected(content.error());
    return ordered_json(encode_data_url(content->mime, content->data));
}

CommandResult command_open_attachment(AppState& state, const Args& args) {
    const std::int64_t id = args.integer("attachmentId");
    // Declared outside the block so that it outlives the guard, whose lock ends with the block.
    AttachmentContent content;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto loaded = load_attachment(guard->db(), id);
        if (!loaded) return std::unexpected(loaded.error());
        content = std::move(*loaded);
    }
    // The id in front keeps documents of the same name apart: id 12 named "a/b.pdf" is written as
    // "12-a_b.pdf".
    auto path = write_opened_copy(state.platform().temp_folder(), opened_file_name(id, content.name), content.data);
    if (!path) return std::unexpected(path.error());
    if (auto opened = state.platform().open_with_default_handler(path->string()); !opened)
        return std::unexpected(opened.error());
    return ordered_json(nullptr);
}

}  // namespace remdex
