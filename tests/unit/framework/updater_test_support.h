#pragma once
// Helpers for the updater's tests: private temporary folders, throwaway minisign keys made by the real
// `minisign`, and a local HTTPS server with a throwaway CA.
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/updater/linux_bundle.h"

namespace updater_test {
namespace fs = std::filesystem;

// Throws with the error text of run_program, so callers that ignore the returned text still cannot
// carry on after a failure.
inline std::string run(const std::vector<std::string>& argv) {
    auto out = fw::updater::run_program(argv);
    if (!out) throw std::runtime_error(out.error());
    return *out;
}

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream closes on return, so a program started next sees all the bytes.
inline void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string base64(std::string_view bytes) {
    // The encoded length counts a terminating NUL: for "abc" it is 5, four characters and the NUL,
    // and the resize below leaves 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Owns one folder for its whole life. Copying is off because two owners would each delete the
// folder, the first while the other still uses it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable string, and path_ can only
        // be taken afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        // With an error_code a failed removal is ignored; an exception leaving a destructor would
        // end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A minisign key pair made by `minisign -G` without a password.
struct KeyPair {
    fs::path pub, sec;
    std::string pubkey_base64;  // as the application's configuration holds it

    // Both file names come from `name`, so "old" gives old.pub and old.key, and two pairs in one
    // folder need different names.
    static KeyPair make(const fs::path& dir, const std::string& name) {
        KeyPair k{dir / (name + ".pub"), dir / (name + ".key"), {}};
        run({"/usr/bin/minisign", "-G", "-W", "-p", k.pub.string(), "-s", k.sec.string()});
        // Encodes the whole public key file, its comment line included, not only the key line.
        k.pubkey_base64 = base64(read_file(k.pub));
        return k;
    }

    // The Base64 text of the signature file of `file`, as the manifest holds it.
    std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
        fs::path sig = file;
        // Appends to the full name: app.tar.gz becomes app.tar.gz.minisig, where replacing the
        // extension would lose ".gz".
        sig += ".minisig";
        // Removes the result of an earlier call, so the text read back below comes from this run.
        // A file that is not there is no error.
        fs::remove(sig);
        std::vector<std::string> argv{"/usr/bin/minisign", "-S", "-s", sec.string(), "-m", file.string(),
                                      "-x", sig.string(), "-t", trusted_comment};
        // The legacy format signs the file's bytes themselves instead of a hash of them.
        if (legacy) argv.push_back("-l");
        run(argv);
        return base64(read_file(sig));
    }
};

// python3's HTTPS server on 127.0.0.1 with a certificate from a throwaway CA. It serves the files of `root()`
// under /files/, and a few misbehaving answers for the transport's tests.
class HttpsServer {
public:
    // Each step reads what an earlier one wrote, so the order is fixed: the CA signs the server's
    // request, and the script loads the signed certificate. If a step throws, this class's
    // destructor does not run, but dir_ is already complete and still removes the folder.
    HttpsServer() {
        auto ssl = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "/usr/bin/openssl");
            run(args);
        };
        auto d = dir_.path();
        ssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             (d / "ca.key").string(), "-out", ca_file().string(), "-days", "2", "-subj", "/CN=Updater Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
        ssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             (d / "server.key").string(), "-out", (d / "server.csr").string(), "-subj", "/CN=127.0.0.1"});
        // Clients connect by address, so the address has to be an IP entry in subjectAltName; many
        // TLS libraries ignore the CN. The extensions are given at signing because `openssl x509
        // -req` does not take them from the request by default.
        write_file(d / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n");
        ssl({"x509", "-req", "-in", (d / "server.csr").string(), "-CA", ca_file().string(), "-CAkey",
             (d / "ca.key").string(), "-CAcreateserial", "-out", (d / "server.pem").string(), "-days", "2",
             "-extfile", (d / "ext.cnf").string()});
        fs::create_directory(root());
        write_file(d / "server.py", kScript);
        start();
    }
    ~HttpsServer() {
        // The body runs before dir_ is destroyed, so the script has ended before its files go. The
        // check on pid_ matters because kill with -1 would signal every process the user may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    fs::path ca_file() const { return dir_ / "ca.pem"; }
    fs::path root() const { return dir_ / "root"; }
    int port() const { return port_; }
    // The same files over plain HTTP on a port of its own, so that only a client's own rule can refuse them.
    int plain_port() const { return plain_port_; }
    // `path` follows the port directly, so it must begin with '/', as in "/files/a.txt". The same
    // holds for url().
    std::string plain_url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    // Blocks until the script has printed its ports. Both sockets are listening by then, so tests
    // can connect at once without sleeping or retrying.
    void start() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        // These strings outlive the fork, which keeps the pointers in argv valid for execv.
        std::string script = (dir_ / "server.py").string(), cert = (dir_ / "server.pem").string(),
                    key = (dir_ / "server.key").string(), root_dir = root().string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(), cert.c_str(), key.c_str(), root_dir.c_str(),
                              nullptr};
        pid_ = ::fork();
        // If python3 cannot be run, the child exits with 127 and its end of the pipe closes. The
        // parent closes its own write end as well, or its read would never see the end of the
        // data.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (!line.starts_with("PORT ")) throw std::runtime_error("the test server did not start: " + line);
        // "PORT 40001 40002" loses its first five characters and leaves the HTTPS port, then the
        // plain one.
        std::istringstream ports(line.substr(5));
        ports >> port_ >> plain_port_;
    }

    // Port 0 lets the system pick free ports, so test programs running side by side do not
    // collide. /to-https/ redirects to the port the request came in on, so it has to be asked for
    // over HTTPS. /stall promises 100000 bytes, sends 10 and then sleeps, while /endless sends up
    // to 10000 * 4096 = 40960000 bytes. A thread per request keeps a stalled one from blocking the
    // next. The PORT line must stay the only output on stdout, because the parent closes the pipe
    // after reading it.
    static constexpr const char* kScript = R"PY(
import http.server, os, ssl, sys, threading, time
cert, key, root = sys.argv[1:4]

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        port = self.server.server_address[1]
        if self.path.startswith("/files/"):
            path = os.path.join(root, self.path[len("/files/"):])
            if not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path.startswith("/to-http/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/files/%s" % (plain.server_address[1],
                                                                          self.path[len("/to-http/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/to-https/"):
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1:%d/files/%s" % (port, self.path[len("/to-https/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(30)
        elif self.path == "/trickle":
            # Two bytes a second of a long announced body: fast enough for any stall rule, slower than any use.
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(1200):
                    self.wfile.write(b"t")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
        elif self.path.startswith("/trickle-until/"):
            # The same until a file of that name appears in the served folder; then the answer breaks off.
            stop = os.path.join(root, self.path[len("/trickle-until/"):])
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(3000):
                    if os.path.exists(stop):
                        break
                    self.wfile.write(b"t")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            self.close_connection = True
        elif self.path == "/endless":
            # No length announced: only the receiver's own count can stop it.
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(10000):
                    self.wfile.write(b"y" * 4096)
            except OSError:
                pass
        else:
            self.send_error(404)

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that refuse the certificate or hang up early are what some tests do

server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
plain = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
print("PORT %d %d" % (server.server_address[1], plain.server_address[1]), flush=True)
server.serve_forever()
)PY";

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int plain_port_ = 0;
};

}  // namespace updater_test
