#pragma once

#include <filesystem>
#include <string>

namespace sdk {

// The desktop's advertising id: a random UUID made once and kept in the data folder, readable
// by the user only, like the device's own id on a phone. Other per-install ids (the device's
// unique id) use the same form under another file name.
class AdvertisingIdFile {
public:
    static constexpr const char* kFileName = "advertising_id";
    // Where an unreadable id file is moved before a new one is made.
    static constexpr const char* kUnreadableFileName = "advertising_id.unreadable";

    explicit AdvertisingIdFile(std::filesystem::path dataDir, std::string fileName = kFileName);

    // The stored id, made and stored first when there is none. Two processes starting at once
    // agree on one id. Throws std::runtime_error when the folder cannot be read or written.
    std::string loadOrCreate() const;

    // A random (version 4) UUID, lower-case.
    static std::string randomUuid();
    static bool isUuid(const std::string& text);

    std::filesystem::path path() const { return m_dataDir / m_fileName; }

private:
    std::filesystem::path m_dataDir;
    std::string m_fileName;
};

} // namespace sdk
