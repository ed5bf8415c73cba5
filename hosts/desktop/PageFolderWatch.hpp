#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace desktop {

// Watches a folder of pages and its subfolders (new ones too) and calls changed once for each
// save in it. An editor writes a save as several events (a temp file, a rename, the end of
// the writing); only those that leave a finished file count, and a burst of them is one call,
// made once the burst has settled. Hidden names and backups ("~") never count: editors keep
// their temp and swap files there. Nothing runs while the folder is quiet.
class PageFolderWatch {
public:
    PageFolderWatch(std::filesystem::path dir, std::function<void()> changed);
    ~PageFolderWatch();
    PageFolderWatch(const PageFolderWatch&) = delete;
    PageFolderWatch& operator=(const PageFolderWatch&) = delete;

private:
    static void onEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
    static gboolean onSettled(gpointer self);
    void event(GFile* file, GFile* other, GFileMonitorEvent event);
    // dir and the visible folders below it.
    void watchTree(const std::filesystem::path& dir);
    void watch(const std::filesystem::path& dir);
    // dir and every watched folder below it.
    void unwatch(const std::filesystem::path& dir);
    // A file or folder came in whole (moved or renamed to this name).
    void arrived(GFile* file);
    void saved();

    std::function<void()> m_changed;
    std::map<std::string, GFileMonitor*> m_monitors; // by folder path
    guint m_settle = 0;
};

} // namespace desktop
