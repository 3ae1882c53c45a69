#include "win_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/temp_dir.h"
#include "test_http_server.h"

using namespace std::chrono_literals;

namespace {

std::string PatternBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

// Everything a transfer reported, in order (user-interface thread only).
struct Recorder {
    std::vector<std::string> events;
    std::string body;
    int64_t doneSize = -1;
    int64_t donePosition = -1;
    bool doneStreamNull = false;
    int httpError = 0;
    int64_t lostFileSize = -1, lostBytesRead = -1;
    std::vector<uint8_t> percents;
    std::vector<int64_t> progressBytes;
    int64_t lastDataSize = -1;
    int progressAfterEnd = 0;  // progress steps after the transfer's last event
    bool finished = false;

    void Attach(TCustomWinHTTP& http) {
        http.OnDone = [this](TCustomWinHTTP*, const std::string&, int64_t size, TStream* stream) {
            events.push_back("done");
            doneSize = size;
            doneStreamNull = stream == nullptr;
            if (stream) {
                donePosition = stream->Position();
                body = stream->ReadToEnd();
            }
            finished = true;
        };
        http.OnProgress = [this](TCustomWinHTTP*, const std::string&, int64_t dataSize, int64_t bytesRead, int64_t,
                                 int64_t, uint8_t percents_, float, TStream*) {
            if (finished) ++progressAfterEnd;
            percents.push_back(percents_);
            progressBytes.push_back(bytesRead);
            lastDataSize = dataSize;
        };
        http.OnAnyError = [this](TCustomWinHTTP*) {
            events.push_back("anyerror");
            finished = true;
        };
        http.OnAborted = [this](TCustomWinHTTP*) {
            events.push_back("aborted");
            finished = true;
        };
        http.OnHTTPError = [this](TCustomWinHTTP*, int code, TStream*) {
            events.push_back("httperror");
            httpError = code;
        };
        http.OnConnLost = [this](TCustomWinHTTP*, const std::string&, int64_t fileSize, int64_t bytesRead, TStream*) {
            events.push_back("connlost");
            lostFileSize = fileSize;
            lostBytesRead = bytesRead;
        };
        http.OnHostUnreachable = [this](TCustomWinHTTP*) { events.push_back("unreachable"); };
        http.OnOutputFileError = [this](TCustomWinHTTP*) { events.push_back("outputfileerror"); };
        http.OnDoneInterrupted = [this](TCustomWinHTTP*) {
            events.push_back("interrupted");
            finished = true;
        };
    }
};

class WinHTTPTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    void TearDown() override { EXPECT_TRUE(TCustomWinThread::WaitForAllThreads(dispatcher, 10s)); }
    // Reads the URL and runs the user-interface thread until the transfer is
    // over (its completion step included).
    void Fetch(TCustomWinHTTP& http, Recorder& r, const std::string& url) {
        http.URL = url;
        r.Attach(http);
        ASSERT_TRUE(http.Read(false));
        ASSERT_TRUE(dispatcher.runUntil([&] { return r.finished && !http.Busy(); }, 20s));
        dispatcher.runPending();
        EXPECT_EQ(r.progressAfterEnd, 0);
    }
    PlainDispatcher dispatcher;
    TestHttpServer server;
};

}  // namespace

TEST_F(WinHTTPTest, MemoryBodyWithoutSchemeArrivesWholeAtPositionZero) {
    TWinHTTP http(dispatcher);
    Recorder r;
    http.TransferBufferSize = 1000;
    // No "://": taken as http.
    Fetch(http, r, "127.0.0.1:" + std::to_string(server.port()) + "/bytes?n=10000");
    EXPECT_EQ(r.events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(r.donePosition, 0);
    EXPECT_EQ(r.doneSize, 10000);
    EXPECT_EQ(r.body, PatternBytes(10000));
    // Progress steps come after whole reads of TransferBufferSize bytes; the
    // worker does not wait for them, so some reads may share one step, whose
    // figures are those of the moment it runs. The last shows the whole body.
    ASSERT_FALSE(r.progressBytes.empty());
    for (size_t i = 0; i < r.progressBytes.size(); ++i) {
        EXPECT_EQ(r.progressBytes[i] % 1000, 0) << r.progressBytes[i];
        if (i > 0) {
            EXPECT_GT(r.progressBytes[i], r.progressBytes[i - 1]);
        }
        EXPECT_EQ(r.percents[i], r.progressBytes[i] / 100);
    }
    EXPECT_EQ(r.progressBytes.back(), 10000);
    EXPECT_EQ(r.lastDataSize, 10000);
    EXPECT_FALSE(http.Busy());
}

TEST_F(WinHTTPTest, QueryIsEscapedAgainAndAgentAndAcceptAreSent) {
    TWinHTTP http(dispatcher);
    Recorder r;
    http.Agent = "[Quillmarsh]";
    http.AcceptTypes = "*/*";
    Fetch(http, r, server.url("/echo?a=b c+d%e&f=g%41"));
    ASSERT_EQ(r.events, (std::vector<std::string>{"done"}));
    // Space, "+" and "%" are escaped; "&" and "=" stay; "%41" was decoded.
    EXPECT_NE(r.body.find("path=/echo?a=b%20c%2Bd%25e&f=gA\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("agent=[Quillmarsh]\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("accept=*/*\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("method=GET\n"), std::string::npos);

    // POSTData turns the automatic method into POST with a form body.
    Recorder post;
    http.POSTData = "x=1&y=2";
    Fetch(http, post, server.url("/echo"));
    EXPECT_NE(post.body.find("method=POST\n"), std::string::npos) << post.body;
    EXPECT_NE(post.body.find("content-type=application/x-www-form-urlencoded\n"), std::string::npos);
    EXPECT_NE(post.body.find("body=x=1&y=2\n"), std::string::npos);
}

TEST_F(WinHTTPTest, BodyWithoutContentLengthSucceedsWithZeroPercent) {
    TWinHTTP http(dispatcher);
    Recorder r;
    Fetch(http, r, server.url("/nolength?n=50000&chunk=7000"));
    EXPECT_EQ(r.events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(r.body, PatternBytes(50000));
    ASSERT_FALSE(r.percents.empty());
    for (const auto p : r.percents) EXPECT_EQ(p, 0);
    EXPECT_EQ(r.lastDataSize, 0);
}

TEST_F(WinHTTPTest, FailuresReportTheirEventsAndNeverDone) {
    {
        TWinHTTP http(dispatcher);
        Recorder r;
        Fetch(http, r, server.url("/status?code=404"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"httperror", "anyerror"}));
        EXPECT_EQ(r.httpError, 404);
    }
    {
        // The connection drops after 5000 of 100000 announced bytes.
        TWinHTTP http(dispatcher);
        Recorder r;
        Fetch(http, r, server.url("/drop?n=100000&send=5000"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"connlost", "anyerror"}));
        EXPECT_EQ(r.lostFileSize, 100000);
        EXPECT_EQ(r.lostBytesRead, 5000);
    }
    {
        // Nobody listens on the port any more.
        int port;
        {
            TestHttpServer gone;
            port = gone.port();
        }
        TWinHTTP http(dispatcher);
        Recorder r;
        Fetch(http, r, "http://127.0.0.1:" + std::to_string(port) + "/x");
        EXPECT_EQ(r.events, (std::vector<std::string>{"unreachable", "anyerror"}));
    }
}

TEST_F(WinHTTPTest, ReadWhileBusyIsRefusedAndAbortEndsTheReadLoop) {
    TWinHTTP http(dispatcher);
    Recorder r;
    r.Attach(http);
    std::vector<std::string> afterAbort;
    http.URL = server.url("/slow?n=200000&chunk=1000&delay=0.02");
    ASSERT_TRUE(http.Read(false));
    EXPECT_TRUE(http.Running());
    ASSERT_TRUE(dispatcher.runUntil([&] { return r.progressBytes.size() >= 3; }, 20s));
    // Busy: refused, and the transfer goes on.
    http.URL = server.url("/bytes?n=10");
    EXPECT_FALSE(http.Read(false));
    const size_t before = r.progressBytes.size();
    ASSERT_TRUE(dispatcher.runUntil([&] { return r.progressBytes.size() > before + 2; }, 20s));

    http.Abort(false, false);
    const size_t atAbort = r.progressBytes.size();
    ASSERT_TRUE(dispatcher.runUntil([&] { return r.finished; }, 20s));
    ASSERT_TRUE(TCustomWinThread::WorkerEvents().WaitUntil(&dispatcher, [&] { return !http.Running(); }, 20s));
    EXPECT_EQ(r.progressBytes.size(), atAbort);
    EXPECT_EQ(r.events, (std::vector<std::string>{"aborted"}));
    // Abort on an idle component does nothing.
    http.Abort(false, false);
    dispatcher.runPending();
    EXPECT_EQ(r.events.size(), 1u);

    // A later Read works (with the new URL set above).
    Recorder again;
    Fetch(http, again, server.url("/bytes?n=10"));
    EXPECT_EQ(again.events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(again.body, PatternBytes(10));
}

TEST_F(WinHTTPTest, AbortWithKillAndFileBodies) {
    TempDir dir;
    TWinHTTP http(dispatcher);
    http.OutputFileName = dir.file("out.bin");
    {
        // A file body: OnDone gets no stream, the file holds the body.
        Recorder r;
        Fetch(http, r, server.url("/bytes?n=70000"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"done"}));
        EXPECT_TRUE(r.doneStreamNull);
        EXPECT_EQ(r.doneSize, 70000);
        EXPECT_EQ(ReadWholeFile(dir.file("out.bin")), PatternBytes(70000));
    }
    {
        // Killing: OnAborted at once on the caller, the file is deleted.
        Recorder r;
        r.Attach(http);
        http.URL = server.url("/slow?n=200000&chunk=1000&delay=0.02");
        ASSERT_TRUE(http.Read(false));
        ASSERT_TRUE(dispatcher.runUntil([&] { return r.progressBytes.size() >= 2; }, 20s));
        http.Abort(true, true);
        EXPECT_EQ(r.events, (std::vector<std::string>{"aborted"}));
        EXPECT_FALSE(http.Running());
        EXPECT_FALSE(http.Busy());
        ASSERT_TRUE(TCustomWinThread::WaitForAllThreads(dispatcher, 10s));
        dispatcher.runPending();
        EXPECT_EQ(r.events, (std::vector<std::string>{"aborted"}));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    }
    {
        // An output file that cannot be created.
        Recorder r;
        http.OutputFileName = dir.file("no/such/folder/out.bin");
        Fetch(http, r, server.url("/bytes?n=100"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"anyerror", "outputfileerror"}));
    }
}

TEST_F(WinHTTPTest, HttpsWithSelfSignedCertificate) {
    TempDir dir;
    const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                            " -subj /CN=orvane-test -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TestHttpServer secure({"--https", cert, key});
    ASSERT_TRUE(secure.ok());
    {
        TWinHTTP http(dispatcher);
        Recorder r;
        http.InternetOptions = {ioIgnoreCertificateInvalid, ioKeepConnection};
        Fetch(http, r, secure.url("/bytes?n=3000", "https"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"done"}));
        EXPECT_EQ(r.body, PatternBytes(3000));
    }
    {
        // With the checks on, the handshake fails: no status at all.
        TWinHTTP http(dispatcher);
        Recorder r;
        Fetch(http, r, secure.url("/bytes?n=3000", "https"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"unreachable", "anyerror"}));
    }
}

TEST_F(WinHTTPTest, TwoComponentsTransferAtOnce) {
    TWinHTTP a(dispatcher), b(dispatcher);
    Recorder ra, rb;
    ra.Attach(a);
    rb.Attach(b);
    // a gets its first 3000 bytes, then nothing until its gate opens.
    a.TransferBufferSize = 1000;
    a.URL = server.url("/gate?name=two&n=30000&first=3000");
    b.URL = server.url("/slow?n=20000&chunk=2000&delay=0.02");
    ASSERT_TRUE(a.Read(false));
    ASSERT_TRUE(dispatcher.runUntil([&] { return !ra.progressBytes.empty(); }, 20s));
    ASSERT_TRUE(b.Read(false));
    EXPECT_TRUE(a.Running());
    EXPECT_TRUE(b.Running());
    // b runs to its end while a is still under way.
    ASSERT_TRUE(dispatcher.runUntil([&] { return rb.finished; }, 20s));
    EXPECT_FALSE(ra.finished);
    EXPECT_TRUE(a.Running());
    Recorder opener;
    TWinHTTP c(dispatcher);
    Fetch(c, opener, server.url("/open?name=two"));
    ASSERT_TRUE(dispatcher.runUntil([&] { return ra.finished; }, 20s));
    EXPECT_EQ(ra.body, PatternBytes(30000));
    EXPECT_EQ(rb.body, PatternBytes(20000));
    EXPECT_EQ(ra.events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(rb.events, (std::vector<std::string>{"done"}));
}

TEST_F(WinHTTPTest, TheWorkerReadsOnWhileAProgressStepWaits) {
    TWinHTTP http(dispatcher);
    Recorder r;
    r.Attach(http);
    std::atomic<bool> routineEnded{false};
    // Status 70 is the worker's last word before its completion step.
    http.OnStatus = [&](TCustomWinHTTP*, int code, const std::string&) {
        if (code == 70) routineEnded = true;
    };
    http.TransferBufferSize = 4096;
    http.URL = server.url("/bytes?n=1000000");
    ASSERT_TRUE(http.Read(false));
    // Nobody runs the user-interface thread: the worker still reads the whole
    // body, leaving one progress step waiting.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!routineEnded && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(routineEnded);
    ASSERT_TRUE(dispatcher.runUntil([&] { return r.finished && !http.Busy(); }, 20s));
    // The one step that waited shows the figures of when it ran, before OnDone.
    EXPECT_EQ(r.progressBytes, (std::vector<int64_t>{1000000}));
    EXPECT_EQ(r.percents, (std::vector<uint8_t>{100}));
    EXPECT_EQ(r.progressAfterEnd, 0);
    EXPECT_EQ(r.events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(r.body, PatternBytes(1000000));
}

TEST_F(WinHTTPTest, OnlyHttpAndHttpsAndEachFailureSaysWhy) {
    TWinHTTP http(dispatcher);
    std::vector<std::string> redirects;
    http.OnRedirected = [&](TCustomWinHTTP*, const std::string& url) { redirects.push_back(url); };
    auto fetch = [&](const std::string& url) {
        Recorder r;
        Fetch(http, r, url);
        return r;
    };
    {
        // A redirect to another protocol is not followed, whatever it names.
        for (const std::string to : {"ftp://127.0.0.1/x", "file:///etc/hostname", "gopher://127.0.0.1/"}) {
            const Recorder r = fetch(server.url("/redirect?to=" + to));
            EXPECT_EQ(r.events, (std::vector<std::string>{"unreachable", "anyerror"})) << to;
            EXPECT_TRUE(r.body.empty());
            EXPECT_NE(http.LastErrorMessage.find("neither http nor https: " + to), std::string::npos)
                << http.LastErrorMessage;
        }
        EXPECT_TRUE(redirects.empty());
    }
    {
        const Recorder r = fetch(server.url("/loop"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"unreachable", "anyerror"}));
        EXPECT_NE(http.LastErrorMessage.find("redirect loop"), std::string::npos) << http.LastErrorMessage;
        redirects.clear();
    }
    {
        // A server that takes the request and says nothing.
        http.Timeouts.ReceiveTimeout = 2000;
        const Recorder r = fetch(server.url("/silent?for=30"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"unreachable", "anyerror"}));
        EXPECT_EQ(http.LastErrorMessage, "the server did not answer for 2 seconds");
        // One that stops in the middle of the body.
        const Recorder stalled = fetch(server.url("/slow?n=3000&chunk=1000&delay=30"));
        EXPECT_EQ(stalled.events, (std::vector<std::string>{"connlost", "anyerror"}));
        EXPECT_TRUE(http.LastErrorMessage.starts_with("the server stopped sending after 1000 bytes of 3000 bytes"))
            << http.LastErrorMessage;
        http.Timeouts.ReceiveTimeout = 0;
    }
    {
        int port;
        {
            TestHttpServer gone;
            port = gone.port();
        }
        fetch("http://127.0.0.1:" + std::to_string(port) + "/x");
        EXPECT_EQ(http.LastErrorMessage, "the server could not be reached");
        fetch(server.url("/status?code=503"));
        EXPECT_EQ(http.LastErrorMessage, "the server answered with HTTP error 503");
        fetch(server.url("/drop?n=100000&send=5000"));
        EXPECT_EQ(http.LastErrorMessage, "the connection was lost after 5000 bytes of 97 KB");
        const Recorder ok = fetch(server.url("/bytes?n=10"));
        EXPECT_EQ(ok.events, (std::vector<std::string>{"done"}));
        EXPECT_EQ(http.LastErrorMessage, "");
    }
}

TEST_F(WinHTTPTest, MemoryBodiesStopAtTheirLimit) {
    TWinHTTP http(dispatcher);
    http.MaxBodySize = 50000;
    for (const std::string path : {"/bytes?n=200000", "/nolength?n=200000&chunk=7000"}) {
        // Announced or not, a body past the limit fails with a plain reason.
        Recorder r;
        Fetch(http, r, server.url(path));
        EXPECT_EQ(r.events, (std::vector<std::string>{"anyerror"})) << path;
        EXPECT_EQ(http.LastErrorMessage, "the answer is larger than the 48 KB allowed") << path;
        for (const int64_t bytes : r.progressBytes) EXPECT_LE(bytes, 50000);
    }
    Recorder fits;
    Fetch(http, fits, server.url("/nolength?n=50000&chunk=7000"));
    EXPECT_EQ(fits.events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(fits.body, PatternBytes(50000));
    // A file body has no such limit.
    TempDir dir;
    http.OutputFileName = dir.file("big.bin");
    Recorder file;
    Fetch(http, file, server.url("/bytes?n=200000"));
    EXPECT_EQ(file.events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(ReadWholeFile(dir.file("big.bin")), PatternBytes(200000));
}

TEST_F(WinHTTPTest, FileUrlsRedirectsAuthenticationAndHeaderInfo) {
    TempDir dir;
    dir.write("local.txt", "local file body");
    TWinHTTP http(dispatcher);
    {
        Recorder r;
        Fetch(http, r, "file://" + dir.file("local.txt"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"done"}));
        EXPECT_EQ(r.body, "local file body");
    }
    {
        Recorder r;
        Fetch(http, r, "file://" + dir.file("missing.txt"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"httperror", "anyerror"}));
        EXPECT_EQ(r.httpError, 404);
    }
    {
        std::string redirectedTo;
        http.OnRedirected = [&](TCustomWinHTTP*, const std::string& url) { redirectedTo = url; };
        Recorder r;
        Fetch(http, r, server.url("/redirect?to=/bytes%3Fn%3D20"));
        EXPECT_EQ(r.body, PatternBytes(20));
        EXPECT_EQ(redirectedTo, server.url("/bytes?n=20"));
        http.OnRedirected = nullptr;
    }
    {
        // 401: the handler gives credentials and asks to try again.
        std::vector<std::string> realms;
        http.OnPasswordRequest = [&](TCustomWinHTTP* sender, const std::string& realm, bool& tryAgain) {
            realms.push_back(realm);
            sender->Username = "user";
            sender->Password = realms.size() == 1 ? "wrong" : "pass";
            tryAgain = realms.size() < 3;
        };
        Recorder r;
        Fetch(http, r, server.url("/auth?realm=Orvane"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"done"}));
        EXPECT_EQ(r.body, "welcome\n");
        EXPECT_EQ(realms, (std::vector<std::string>{"Orvane", "Orvane"}));
        // The realm alone, whatever parameters follow it.
        realms.clear();
        http.Username.clear();
        http.Password.clear();
        Recorder more;
        Fetch(http, more, server.url("/auth?realm=x%22%2C%20charset%3D%22UTF-8"));
        EXPECT_EQ(realms, (std::vector<std::string>{"x", "x"}));
        http.OnPasswordRequest = nullptr;
    }
    {
        // OnHeaderInfo sees the length and stops the download.
        int64_t length = -1;
        std::string type;
        http.OnHeaderInfo = [&](TCustomWinHTTP*, int code, const std::string& raw, const std::string& contentType,
                                const std::string&, const std::string&, int64_t contentLength, const std::string&,
                                TDateTime date, TDateTime, TDateTime, const std::string&, bool& continueDownload) {
            EXPECT_EQ(code, 200);
            EXPECT_NE(raw.find("HTTP/1.1 200"), std::string::npos);
            EXPECT_GT(date, 40000.0);
            length = contentLength;
            type = contentType;
            continueDownload = false;
        };
        Recorder r;
        Fetch(http, r, server.url("/bytes?n=1234&type=video/mp4"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"interrupted"}));
        EXPECT_EQ(length, 1234);
        EXPECT_EQ(type, "video/mp4");
    }
}

TEST_F(WinHTTPTest, DestroyingARunningComponentFiresNothing) {
    Recorder r;
    {
        TWinHTTP http(dispatcher);
        r.Attach(http);
        http.URL = server.url("/slow?n=100000&chunk=1000&delay=0.02");
        ASSERT_TRUE(http.Read(false));
        ASSERT_TRUE(dispatcher.runUntil([&] { return !r.progressBytes.empty(); }, 20s));
    }
    ASSERT_TRUE(TCustomWinThread::WaitForAllThreads(dispatcher, 10s));
    dispatcher.runPending();
    EXPECT_TRUE(r.events.empty());
}

TEST(WinHTTPUrl, SplittingEscapingAndDates) {
    EXPECT_EQ(CompleteUrl("example.com/a"), "http://example.com/a");
    EXPECT_EQ(CompleteUrl("https://example.com"), "https://example.com");
    auto p = CrackUrl("HTTPS://me:se%40cret@Example.com:8443/a%20b/c?q=1%2B1&r=%zz#frag");
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.scheme, "https");
    EXPECT_EQ(p.host, "Example.com");
    EXPECT_EQ(p.port, 8443);
    EXPECT_EQ(p.userName, "me");
    EXPECT_EQ(p.password, "se@cret");
    EXPECT_EQ(p.path, "/a b/c");
    EXPECT_EQ(p.extra, "?q=1+1&r=%zz#frag");
    EXPECT_EQ(ObjectName(p), "/a%20b/c?q=1%2B1&r=%25zz%23frag");
    EXPECT_EQ(CrackUrl("http://h").path, "/");
    EXPECT_EQ(CrackUrl("http://h").port, 80);
    EXPECT_EQ(CrackUrl("http://[::1]:81/x").host, "[::1]");
    EXPECT_FALSE(CrackUrl("http://h:99999/").valid);
    EXPECT_EQ(EscapeQuery("\x01 *<>\xc3\xa9=&"), "%01%20%2A%3C%3E%C3%A9=&");
    // DEL too: a raw one would make the request line invalid (found by fuzzing).
    EXPECT_EQ(ObjectName(CrackUrl("http://p/x?v=ab\x7f" "c")), "/x?v=ab%7Fc");

    // Two-digit years, zones and offsets; garbage gives 0.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_DOUBLE_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0);
    EXPECT_DOUBLE_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_DOUBLE_EQ(ParseHttpDate("Sun, 06 Nov 1994 10:49:37 +0200"), ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_DOUBLE_EQ(ParseHttpDate("Mon, 01 Jan 01 00:00:00 GMT"), 36892.0);
    EXPECT_EQ(ParseHttpDate("yesterday"), 0.0);
    // Numbers too long for any date field (found by fuzzing: they threw).
    EXPECT_EQ(ParseHttpDate("000000000000000000000669986145946 9,336575Cun,N"), 0.0);
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 99999999999:49:37 GMT"), 0.0);
    EXPECT_EQ(ParseHttpDate(""), 0.0);
}

TEST(WinHTTPProgress, FiguresAndTheirEdgeCases) {
    // Ties round to even.
    EXPECT_EQ(ComputeProgress(8, 1, 0, 0).PercentsDone, 12);
    EXPECT_EQ(ComputeProgress(8, 3, 0, 0).PercentsDone, 38);
    EXPECT_EQ(ComputeProgress(200, 1, 0, 0).PercentsDone, 0);
    EXPECT_EQ(ComputeProgress(200, 3, 0, 0).PercentsDone, 2);
    // The start position counts on both sides.
    EXPECT_EQ(ComputeProgress(50, 25, 50, 0).PercentsDone, 75);
    // Bodies past 4 GiB keep their figures.
    const int64_t big = 6LL << 30;
    EXPECT_EQ(ComputeProgress(big, big / 2, 0, 0).PercentsDone, 50);
    EXPECT_EQ(ComputeProgress(big, big, 0, 0).PercentsDone, 100);
    // Unknown size: 0 percent and no estimate.
    auto unknown = ComputeProgress(0, 5000, 0, 7000);
    EXPECT_EQ(unknown.PercentsDone, 0);
    EXPECT_EQ(unknown.EstimatedTimeLeft, 0);
    EXPECT_EQ(unknown.ElapsedTime, 7);
    // Rate in KB/s; undivided while under a second has passed.
    EXPECT_FLOAT_EQ(ComputeProgress(10240, 2048, 0, 999).TransferRate, 2.0f);
    EXPECT_FLOAT_EQ(ComputeProgress(10240, 8192, 0, 4000).TransferRate, 2.0f);
    // A quarter done after 10 s: 30 s left.
    auto quarter = ComputeProgress(4000, 1000, 0, 10500);
    EXPECT_EQ(quarter.ElapsedTime, 10);
    EXPECT_EQ(quarter.EstimatedTimeLeft, 30);
    // More than announced: no negative estimate.
    EXPECT_EQ(ComputeProgress(1000, 3000, 0, 10000).EstimatedTimeLeft, 0);
}
