// macOS desktop services through Cocoa: the standard application menu with its Window and Help
// menus handed to the system, the dock badge and the dock's attention requests, notifications
// through the user notification center, and the per-user launch agent that starts the app at login.
#import <AppKit/AppKit.h>
#import <UserNotifications/UserNotifications.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include "platform/platform.h"

namespace zelto {
namespace {

NSMenuItem* item(NSString* title, SEL action, NSString* key, NSEventModifierFlags mask = NSEventModifierFlagCommand) {
  NSMenuItem* i = [[NSMenuItem alloc] initWithTitle:title action:action keyEquivalent:key];
  i.keyEquivalentModifierMask = mask;
  return i;
}

NSMenuItem* submenu(NSMenu* bar, NSString* title) {
  NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:title action:nil keyEquivalent:@""];
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  holder.submenu = menu;
  [bar addItem:holder];
  return holder;
}

class MacPlatform final : public Platform {
 public:
  void installApplicationMenu(QWidget*) override {
    NSString* name = @"Zelto Chat";
    NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];

    NSMenu* app = submenu(bar, name).submenu;
    [app addItem:item([@"About " stringByAppendingString:name], @selector(orderFrontStandardAboutPanel:), @"")];
    [app addItem:[NSMenuItem separatorItem]];
    NSMenuItem* services = [[NSMenuItem alloc] initWithTitle:@"Services" action:nil keyEquivalent:@""];
    services.submenu = [[NSMenu alloc] initWithTitle:@"Services"];
    NSApp.servicesMenu = services.submenu;
    [app addItem:services];
    [app addItem:[NSMenuItem separatorItem]];
    [app addItem:item([@"Hide " stringByAppendingString:name], @selector(hide:), @"h")];
    [app addItem:item(@"Hide Others", @selector(hideOtherApplications:), @"h",
                      NSEventModifierFlagCommand | NSEventModifierFlagOption)];
    [app addItem:item(@"Show All", @selector(unhideAllApplications:), @"")];
    [app addItem:[NSMenuItem separatorItem]];
    [app addItem:item([@"Quit " stringByAppendingString:name], @selector(terminate:), @"q")];

    NSMenu* file = submenu(bar, @"File").submenu;
    [file addItem:item(@"Close Window", @selector(performClose:), @"w")];

    NSMenu* edit = submenu(bar, @"Edit").submenu;
    [edit addItem:item(@"Undo", @selector(undo:), @"z")];
    [edit addItem:item(@"Redo", @selector(redo:), @"Z")];
    [edit addItem:[NSMenuItem separatorItem]];
    [edit addItem:item(@"Cut", @selector(cut:), @"x")];
    [edit addItem:item(@"Copy", @selector(copy:), @"c")];
    [edit addItem:item(@"Paste", @selector(paste:), @"v")];
    [edit addItem:item(@"Select All", @selector(selectAll:), @"a")];

    NSMenu* view = submenu(bar, @"View").submenu;
    [view addItem:item(@"Enter Full Screen", @selector(toggleFullScreen:), @"f",
                       NSEventModifierFlagCommand | NSEventModifierFlagControl)];

    NSMenu* window = submenu(bar, @"Window").submenu;
    [window addItem:item(@"Minimize", @selector(performMiniaturize:), @"m")];
    NSApp.windowsMenu = window;

    NSMenu* help = submenu(bar, @"Help").submenu;
    NSApp.helpMenu = help;

    NSApp.mainMenu = bar;
  }

  void setBadgeCount(std::optional<qint64> count) override {
    NSApp.dockTile.badgeLabel = count && *count > 0 ? [NSString stringWithFormat:@"%lld", *count] : nil;
  }

  void setOverlayIcon(const std::optional<QImage>&) override {}

  void requestUserAttention(QWidget*, std::optional<Attention> kind) override {
    static NSInteger pending = 0;
    if (!kind) {
      if (pending) [NSApp cancelUserAttentionRequest:pending];
      pending = 0;
      return;
    }
    pending = [NSApp requestUserAttention:*kind == Attention::Critical ? NSCriticalRequest : NSInformationalRequest];
  }

  void openUrl(const QUrl& url, Completion done) override {
    // NSWorkspace answers whether a handler took the address.
    done(QDesktopServices::openUrl(url) ? QString() : QStringLiteral("the system could not open %1").arg(url.toString()));
  }

  void showNotification(const QString& title, const QString& body, Completion done) override {
    // The notification center belongs to an app bundle; a bare executable has none.
    if (![NSBundle mainBundle].bundleIdentifier) {
      done(QStringLiteral("notifications need the app bundle"));
      return;
    }
    // The system's notification settings for the app decide what is shown; the request for
    // permission is the system's own, made once.
    UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
    NSString* heading = title.toNSString();
    NSString* text = body.toNSString();
    auto answer = [done](NSError* error) {
      const QString reason = error ? QString::fromNSString(error.localizedDescription) : QString();
      QMetaObject::invokeMethod(qApp, [done, reason] { done(reason); }, Qt::QueuedConnection);
    };
    [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                          completionHandler:^(BOOL, NSError*) {
                            UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
                            content.title = heading;
                            content.body = text;
                            content.sound = nil;
                            UNNotificationRequest* request =
                                [UNNotificationRequest requestWithIdentifier:[NSUUID UUID].UUIDString
                                                                     content:content
                                                                     trigger:nil];
                            [center addNotificationRequest:request withCompletionHandler:^(NSError* error) {
                              answer(error);
                            }];
                          }];
  }

  LoginItem loginItem(const QString& productName, const QString& executable) const override {
    return launchAgent(QDir::homePath(), productName, executable);
  }

  bool revealItem(const QString& path) override {
    QFileInfo info(path);
    if (!info.exists()) return false;
    NSURL* url = [NSURL fileURLWithPath:info.absoluteFilePath().toNSString()];
    [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs:@[ url ]];
    return true;
  }
};

}  // namespace

std::unique_ptr<Platform> makePlatform() { return std::make_unique<MacPlatform>(); }

}  // namespace zelto
