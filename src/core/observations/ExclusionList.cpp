#include "core/observations/ExclusionList.hpp"

namespace ostrel {

const ExclusionList& ExclusionList::defaultList() {
    static const ExclusionList list{{
        // On a Mac: bundle identifiers. They match nothing here; kept because the tests' histories
        // name apps by them.
        "com.apple.MobileSMS",
        "com.apple.mail",
        "com.microsoft.Outlook",
        "com.readdle.smartemail-Mac",
        "com.apple.Passwords",
        "com.apple.keychainaccess",
        "com.1password.1password",
        "com.agilebits.onepassword7",
        "com.bitwarden.desktop",
        "com.lastpass.LastPass",
        "org.keepassxc.keepassxc",

        // On Linux: desktop-file ids in the form the desktop back ends report them, the file's name
        // without ".desktop". An id is case-sensitive, so an app that has shipped under two
        // spellings or names (its Debian package, its Flatpak, an older release) is here under each.
        // Every entry of a Debian package counts, the background and viewer entries too: a window
        // of theirs is identified by them.

        // Mail.
        "thunderbird",                 // Debian
        "org.mozilla.Thunderbird",     // Flatpak
        "net.thunderbird.Thunderbird", // the name newer releases go by
        "org.gnome.Evolution",
        "evolution", // its earlier name
        "org.gnome.Geary",
        "geary-autostart", // Debian: Geary running in the background
        "org.kde.kmail2",
        "kmail_view",     // Debian: KMail showing one message
        "org.kde.ktnef",  // Debian (with KMail): the viewer of mail attachments
        "org.kde.kontact",
        "Mailspring",
        "mailspring",
        "com.getmailspring.Mailspring",
        "claws-mail",
        "sylpheed",

        // Messaging.
        "signal-desktop",
        "org.signal.Signal",
        "org.telegram.desktop",
        "telegramdesktop", // older releases and Telegram's own download
        "element-desktop",
        "im.riot.Riot", // Element's Flatpak
        "discord",
        "com.discordapp.Discord",
        "slack",
        "com.slack.Slack",
        "com.github.eneshecan.WhatsAppForLinux", // WhatsApp wrappers
        "com.github.xeco23.WasIstLos",
        "io.github.mimbrero.WhatsAppDesktop",
        "com.rtosta.zapzap",
        "com.ktechpit.whatsie",
        "org.gnome.Polari",
        "org.gnome.Fractal",
        "org.kde.neochat",
        "nheko",
        "io.github.NhekoReborn.Nheko",
        "com.github.quaternion",
        "im.dino.Dino",
        "pidgin",
        "io.github.Hexchat",
        "org.kde.konversation",

        // Passwords and keys.
        "org.keepassxc.KeePassXC",
        "keepassx",
        "bitwarden", // Bitwarden's Flatpak is com.bitwarden.desktop, as on a Mac
        "1password",
        "com.1password.1Password",
        "org.gnome.seahorse.Application",
        "seahorse", // its earlier name
        "org.kde.kwalletmanager5",
        "kwalletmanager5-kwalletd", // Debian: the wallet manager opened by the wallet service
        "org.kde.kwalletmanager",   // Plasma 6
        "kwalletmanager-kwalletd",
        "org.gnome.World.Secrets",
        "org.gnome.PasswordSafe", // Secrets before it was renamed
        "qtpass",                 // a front end of pass
        "org.kde.kgpg",
        "org.kde.kleopatra",
        "kleopatra_import",
        "gpa",
    }};
    return list;
}

} // namespace ostrel
