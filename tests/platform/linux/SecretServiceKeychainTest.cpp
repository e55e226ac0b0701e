/*
 * Tests SecretServiceKeychain against a real gnome-keyring-daemon that runs on a private bus, and
 * against buses where no secrets service answers. The fixture builds its members in declaration
 * order: the private bus, then the session address taken from it, then the keychain. SetUp then
 * skips the test if the daemon is not installed. Otherwise it starts the daemon and polls until
 * the secrets name has an owner, so each test body begins with the service ready. Separate tests
 * cover a bus with no keyring and a fake service that never replies.
 */
#include "support/FakeBusService.hpp"
#include "platform/linux/dbus/SecretServiceKeychain.hpp"
#include "support/PrivateBus.hpp"
#include "support/SessionBusAddress.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

const char* const keyringDaemon = "/usr/bin/gnome-keyring-daemon";
const QString secretsName = QStringLiteral("org.freedesktop.secrets");

// Opens a connection under a fixed name, asks the bus whether the name has an owner, and lets the
// inner scope release the connection object before disconnecting by name. Because of that
// disconnect, the next poll can reuse the same connection name. If the address cannot be reached,
// isConnected is false, the registration query is never made, and the result is false.
bool nameOwned(const std::string& address, const QString& name) {
    const QString connectionName = QStringLiteral("keychain-test-probe");
    bool owned = false;
    {
        QDBusConnection probe = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
        owned = probe.isConnected() && probe.interface()->isServiceRegistered(name).value();
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

// A keyring daemon serving only secrets, on a private bus, its files in a temporary home, its
// login keyring made and unlocked with a password given on standard input.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const test::PrivateBus& bus) {
        // The runtime directory is created with owner-only permissions before the daemon is
        // started with it as XDG_RUNTIME_DIR.
        std::filesystem::create_directories(home_ / "run");
        std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
        const std::vector<std::string> environment{
            "HOME=" + home_.path().string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
        };
        daemon_ = std::make_unique<test::StartedProgram>(
            keyringDaemon, std::vector<std::string>{"--unlock", "--components=secrets", "--foreground"}, environment,
            "keyring test password");
    }
    // Stops the daemon with SIGTERM and waits up to five seconds for it to finish.
    ~KeyringDaemon() {
        daemon_->signal(SIGTERM);
        daemon_->finish(std::chrono::seconds(5));
    }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

private:
    // Declared before daemon_, so it is destroyed after it: the daemon is stopped before its
    // temporary home is removed.
    test::TempDir home_;
    std::unique_ptr<test::StartedProgram> daemon_;
};

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(keyringDaemon)) {
            // GTEST_SKIP returns from SetUp, so keyring stays null and the test body does not run.
            GTEST_SKIP() << "gnome-keyring-daemon is not installed";
        }
        keyring = std::make_unique<KeyringDaemon>(bus);
        // A failed wait ends the test here, before the body calls a service that is not there.
        ASSERT_TRUE(test::waitUntil([&] { return nameOwned(bus.address(), secretsName); }))
            << "the keyring daemon did not serve secrets";
    }

    test::PrivateBus bus;
    // Built from bus, so it must stay declared after bus; the keychain below is then created while
    // this address is in effect.
    test::SessionBusAddress address{bus.address()};
    std::unique_ptr<KeyringDaemon> keyring;
    SecretServiceKeychain keychain;
};

TEST_F(SecretServiceKeychainTest, WritesReadsReplacesAndRemovesOneSecretPerServiceAndAccount) {
    const std::string service = "Ostrel Google Calendar";
    const std::string account = "refresh-token";
    EXPECT_TRUE(keychain.availability().available) << keychain.availability().reason;
    EXPECT_FALSE(keychain.read(service, account).has_value());

    ASSERT_EQ(keychain.write(service, account, "first token"), Keychain::Status::success);
    // An entry under another account and one under another service show that items are keyed by
    // both values; the last two reads check that neither was touched.
    EXPECT_EQ(keychain.write(service, "other account", "kept"), Keychain::Status::success);
    EXPECT_EQ(keychain.write("other service", account, "also kept"), Keychain::Status::success);
    EXPECT_EQ(keychain.read(service, account), std::optional<std::string>("first token"));

    // Replaced in place: one item, the new secret.
    ASSERT_EQ(keychain.write(service, account, "second token"), Keychain::Status::success);
    EXPECT_EQ(keychain.read(service, account), std::optional<std::string>("second token"));

    EXPECT_EQ(keychain.remove(service, account), Keychain::Status::success);
    EXPECT_FALSE(keychain.read(service, account).has_value());
    // Removing what is not there succeeds.
    EXPECT_EQ(keychain.remove(service, account), Keychain::Status::success);

    EXPECT_EQ(keychain.read(service, "other account"), std::optional<std::string>("kept"));
    EXPECT_EQ(keychain.read("other service", account), std::optional<std::string>("also kept"));
}

TEST_F(SecretServiceKeychainTest, KeepsEverySecretByteAsGiven) {
    // The third string is built with an explicit length: 3 + 1 + 6 + 1 = 11 bytes, so the NUL and
    // the final byte are kept. Every case writes to the same item, replacing the one before.
    const std::string cases[] = {
        std::string("1//0gLn-refresh.token_~"),
        std::string("gr\xc3\xbc\xc3\x9f"),
        std::string("nul\0inside\xff", 11),
        std::string(),
    };
    for (const std::string& secret : cases) {
        ASSERT_EQ(keychain.write("bytes", "account", secret), Keychain::Status::success);
        const auto back = keychain.read("bytes", "account");
        // Compared without printing: these stand for secrets.
        EXPECT_TRUE(back.has_value() && *back == secret) << "case of " << secret.size() << " bytes";
    }
}

TEST(SecretServiceKeychainWithoutService, SaysUnavailableReadsNothingAndStoresNothing) {
    test::PrivateBus bus;
    // A session bus with no keyring on it, and the test environment's address where no bus is.
    const std::string addresses[] = {bus.address(), "unix:path=/nonexistent/keychain-test"};
    for (const std::string& where : addresses) {
        SCOPED_TRACE(where);
        const test::SessionBusAddress address(where);
        SecretServiceKeychain keychain;
        const Availability availability = keychain.availability();
        EXPECT_FALSE(availability.available);
        EXPECT_FALSE(availability.reason.empty());
        EXPECT_FALSE(keychain.read("service", "account").has_value());
        EXPECT_EQ(keychain.write("service", "account", "secret"), Keychain::Status::unavailable);
        EXPECT_EQ(keychain.remove("service", "account"), Keychain::Status::unavailable);
    }
}

TEST(SecretServiceKeychainTimeLimit, FailsInsteadOfWaitingForAServiceThatNeverAnswers) {
    test::PrivateBus bus;
    test::FakeBusService silent(bus.address(), secretsName);
    silent.onMethod({}, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                    [](const QDBusMessage&) { return std::nullopt; });
    const test::SessionBusAddress address(bus.address());
    // With a 200 ms limit, the write and the read each give up instead of waiting for the bus's
    // own call time-out.
    SecretServiceKeychain keychain(std::chrono::milliseconds(200));
    EXPECT_EQ(keychain.write("service", "account", "secret"), Keychain::Status::failed);
    EXPECT_FALSE(keychain.read("service", "account").has_value());
    // At least two calls means the write and the read each tried to open a session.
    EXPECT_GE(silent.calls(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession")), 2);
}

} // namespace
} // namespace ostrel
