// A user without privileges to run a program as, for the faults only such a user meets (the
// kernel lets root past limits it holds others to). The suite runs as root in CI: there it
// takes the test user (made when missing) and runs the program through setpriv; run by any
// other user, it is that user. Header only.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

class NormalUser
{
public:
    // The name of the user the tests make when they run as root.
    static constexpr const char *TestUserName = "velkotest";

    // The user, or nullopt with the reason in why (a skip message) when none can be had.
    static std::optional<NormalUser> get(std::string *why)
    {
        if (geteuid() != 0)
            return NormalUser(geteuid(), getegid(), false);
        if (!getpwnam(TestUserName)) {
            QProcess add;
            add.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                       QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                       QString::fromLatin1(TestUserName)});
            add.waitForFinished(30000);
        }
        const passwd *user = getpwnam(TestUserName);
        if (!user) {
            *why = std::string("no user without privileges: useradd ") + TestUserName +
                   " failed and none exists";
            return std::nullopt;
        }
        QProcess probe;
        probe.start(QStringLiteral("setpriv"), {QStringLiteral("--version")});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
            *why = "setpriv (util-linux) is missing: cannot run a program as another user";
            return std::nullopt;
        }
        return NormalUser(user->pw_uid, user->pw_gid, true);
    }

    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // The program and arguments that run program with arguments as this user.
    std::pair<QString, QStringList> command(const QString &program,
                                            const QStringList &arguments) const
    {
        if (!m_switch)
            return {program, arguments};
        QStringList all{QStringLiteral("--reuid=%1").arg(m_uid),
                        QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), program};
        all += arguments;
        return {QStringLiteral("setpriv"), all};
    }

    // Whether this user may run program: its folders open to the user all the way down.
    bool canRun(const QString &program) const
    {
        const auto [run, arguments] =
            command(QStringLiteral("test"), {QStringLiteral("-x"), program});
        QProcess test;
        test.start(run, arguments);
        return test.waitForFinished(10000) && test.exitStatus() == QProcess::NormalExit &&
               test.exitCode() == 0;
    }

private:
    NormalUser(uid_t uid, gid_t gid, bool switchUser) : m_uid(uid), m_gid(gid), m_switch(switchUser)
    {
    }

    uid_t m_uid;
    gid_t m_gid;
    bool m_switch;
};
