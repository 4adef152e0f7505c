// A stand-in for the outside services on 127.0.0.1, for tests, benchmarks and demonstrations:
// the Modrinth API (project, version list, one version), the pack archives and the files they
// list, the Fabric and Quilt meta services, and Mojang's version manifest with one vanilla
// version. One server serves all of them; point every base address at base_url().
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/local_server.hpp"
#include "utils/json.hpp"

namespace tess::testing {

class ModrinthStandin {
public:
    explicit ModrinthStandin(std::string project_id = "tSsRn8pk");
    ~ModrinthStandin();

    // Publishes a pack version; the latest published comes first in the version list. The
    // archive is served at /files/<archive_name>. The changelog defaults to one line naming the
    // version.
    void publish_version(const std::string& version_number, const std::string& archive_name, std::string archive_bytes,
                         std::optional<std::string> changelog = std::nullopt);
    // Takes a published version off the version list again (its files stay served).
    void withdraw_version(const std::string& version_number);
    // Serves bytes at /files/<name>; returns the full address.
    std::string serve_file(const std::string& name, std::string bytes);
    // Answers every request for this path with the status (and a short text body).
    void fail_path(const std::string& path, int status);
    // Serves the path normally again.
    void restore_path(const std::string& path);
    // Files under /files/ whose name starts with the prefix are sent in pieces of `piece` bytes
    // with a pause before each, as a slow connection would deliver them.
    void pace_files(const std::string& name_prefix, std::size_t piece, std::chrono::milliseconds pause);
    // Ways of misbehaving on a path, for every request of it:
    //   drop:  announce the whole length, send half of the body, close the connection;
    //   stall: send nothing at all until the stand-in stops;
    //   flood: send an endless body (chunked) until the client gives up.
    enum class Misbehaviour { drop, stall, flood };
    void misbehave(const std::string& path, Misbehaviour how);
    // Every answer under /files/ waits this long before it starts.
    void delay_files(std::chrono::milliseconds delay);

    void start();
    void stop() {
        stopping_ = true;
        server_.stop();
    }

    std::string base_url() const { return server_.base_url(); }
    std::string files_url() const { return base_url() + "/files/"; }
    const std::string& project_id() const { return project_id_; }
    // Paths requested so far, in order.
    std::vector<std::string> requests() const;
    // Connections (client ports) that carried at least one request.
    std::size_t connections() const;
    // The most requests under /files/ that were waiting at once during their delay.
    int max_files_in_flight() const;
    // The version list exactly as served.
    Json version_list() const;

private:
    struct Version {
        std::string number;
        std::string archive_name;
        std::uint64_t size;
        std::string changelog;
    };
    struct Pace {
        std::size_t piece;
        std::chrono::milliseconds pause;
    };

    void record(const std::string& path, int port);
    // Sleeps in small steps; false when the stand-in is stopping.
    bool pause(std::chrono::milliseconds length) const;
    Json version_object(const Version& v) const;

    std::string project_id_;
    LocalServer server_;
    mutable std::mutex mutex_;
    std::vector<Version> versions_;  // oldest first
    std::map<std::string, std::string> files_;
    std::map<std::string, int> failing_;
    std::map<std::string, Pace> paced_;  // by name prefix
    std::map<std::string, Misbehaviour> misbehaving_;
    std::chrono::milliseconds file_delay_{0};
    std::vector<std::string> requests_;
    std::set<int> ports_;
    int files_in_flight_ = 0;
    int max_files_in_flight_ = 0;
    std::atomic<bool> stopping_{false};
};

}  // namespace tess::testing
