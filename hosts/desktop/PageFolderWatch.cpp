#include "hosts/desktop/PageFolderWatch.hpp"

#include <iostream>
#include <utility>

namespace desktop {

namespace {

// GLib hands a burst of file events over in batches read up to 100 ms apart: a save whose
// events fall in two batches is still one reload.
constexpr guint kSettleMs = 150;

bool visibleName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.back() != '~';
}

std::string pathOf(GFile* file)
{
    char* path = file ? g_file_get_path(file) : nullptr;
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

bool visible(GFile* file)
{
    return file && visibleName(std::filesystem::path(pathOf(file)).filename().string());
}

bool isFolder(GFile* file)
{
    return g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) == G_FILE_TYPE_DIRECTORY;
}

bool holdsVisible(const std::filesystem::path& dir)
{
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        if (visibleName(it->path().filename().string()))
            return true;
    return false;
}

} // namespace

PageFolderWatch::PageFolderWatch(std::filesystem::path dir, std::function<void()> changed)
    : m_changed(std::move(changed))
{
    watchTree(dir);
}

PageFolderWatch::~PageFolderWatch()
{
    if (m_settle)
        g_source_remove(m_settle);
    for (auto& [path, monitor] : m_monitors) {
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
}

void PageFolderWatch::watchTree(const std::filesystem::path& dir)
{
    watch(dir);
    std::error_code ec;
    // Symbolic links are not followed: a link to a folder outside is not watched from here.
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec))
            continue;
        if (!visibleName(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        watch(it->path());
    }
}

void PageFolderWatch::watch(const std::filesystem::path& dir)
{
    if (m_monitors.contains(dir.string()))
        return;
    GFile* file = g_file_new_for_path(dir.c_str());
    GError* error = nullptr;
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(file);
    if (!monitor) {
        // The page still loads from there; only its edits go unseen.
        std::cerr << "vantrel: cannot watch " << dir.string() << ": " << error->message << "\n";
        g_error_free(error);
        return;
    }
    g_signal_connect(monitor, "changed", G_CALLBACK(&PageFolderWatch::onEvent), this);
    m_monitors.emplace(dir.string(), monitor);
}

void PageFolderWatch::unwatch(const std::filesystem::path& dir)
{
    std::string prefix = dir.string() + "/";
    for (auto it = m_monitors.begin(); it != m_monitors.end();) {
        if (it->first != dir.string() && it->first.rfind(prefix, 0) != 0) {
            ++it;
            continue;
        }
        g_signal_handlers_disconnect_by_data(it->second, this);
        g_file_monitor_cancel(it->second);
        g_object_unref(it->second);
        it = m_monitors.erase(it);
    }
}

void PageFolderWatch::onEvent(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self)
{
    // A folder that goes is unwatched from its own monitor's event.
    g_object_ref(monitor);
    static_cast<PageFolderWatch*>(self)->event(file, other, event);
    g_object_unref(monitor);
}

void PageFolderWatch::event(GFile* file, GFile* other, GFileMonitorEvent event)
{
    switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        // The end of a writing: the file is whole.
        if (visible(file))
            saved();
        break;
    case G_FILE_MONITOR_EVENT_CREATED:
        // A new file counts once written. A new folder is watched from now on; what was
        // written into it before that counts now.
        if (visible(file) && isFolder(file)) {
            watchTree(pathOf(file));
            if (holdsVisible(pathOf(file)))
                saved();
        }
        break;
    case G_FILE_MONITOR_EVENT_RENAMED:
        // A temp file renamed over the page is the save of most editors.
        unwatch(pathOf(file));
        arrived(other);
        break;
    case G_FILE_MONITOR_EVENT_MOVED_IN:
        arrived(file);
        break;
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
        unwatch(pathOf(file));
        if (visible(file))
            saved();
        break;
    default:
        // Content changes are counted at their end; attributes change nothing served.
        break;
    }
}

void PageFolderWatch::arrived(GFile* file)
{
    if (!visible(file))
        return;
    if (isFolder(file))
        watchTree(pathOf(file));
    saved();
}

void PageFolderWatch::saved()
{
    // Each event of the burst puts the call off again.
    if (m_settle)
        g_source_remove(m_settle);
    m_settle = g_timeout_add(kSettleMs, &PageFolderWatch::onSettled, this);
}

gboolean PageFolderWatch::onSettled(gpointer data)
{
    auto* self = static_cast<PageFolderWatch*>(data);
    self->m_settle = 0;
    self->m_changed();
    return G_SOURCE_REMOVE;
}

} // namespace desktop
