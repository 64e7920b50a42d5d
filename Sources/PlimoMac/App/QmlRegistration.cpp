/*
 * Makes the app's C++ classes known to QML as version 1.0 of one module and gives an engine its
 * image providers. registerQmlTypes is the way in: it first runs registerTypesOnce, whose effect
 * is process-wide and which does nothing after its first call, then adds the providers, which
 * belong to a single engine and are therefore made on each call. Process-wide objects go through
 * registerShared, some helper singletons are made anew for each engine, and the remaining
 * creatable types are instantiated by QML wherever a view declares them. An engine has to pass
 * through here before it loads QML that relies on these registrations.
 */
#include "PlimoMac/App/QmlRegistration.h"

#include "PlimoMac/App/PaneBanners.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/App/RootView.h"
#include "PlimoMac/Platform/UpdateChecker.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Shell/AppearanceSetting.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Shell/AvatarLoader.h"
#include "PlimoMac/Shell/ClockTimer.h"
#include "PlimoMac/Shell/Components.h"
#include "PlimoMac/Shell/ComposerTextView.h"
#include "PlimoMac/Shell/PixelImage.h"
#include "PlimoMac/Shell/SymbolImageProvider.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Bubbles/BubbleShape.h"
#include "PlimoMac/Views/Bubbles/HoverMachine.h"
#include "PlimoMac/Views/Bubbles/MediaBubbleLogic.h"
#include "PlimoMac/Views/Bubbles/MediaImage.h"
#include "PlimoMac/Views/Bubbles/MessageRowLogic.h"
#include "PlimoMac/Views/Bubbles/PackEmojiText.h"
#include "PlimoMac/Views/Bubbles/QuoteBackdrop.h"
#include "PlimoMac/Views/Bubbles/RichBody.h"
#include "PlimoMac/Views/Bubbles/WaveformView.h"
#include "PlimoMac/Views/Calls/CallDeviceMenus.h"
#include "PlimoMac/Views/Calls/CallOverlayView.h"
#include "PlimoMac/Views/Calls/CallPalette.h"
#include "PlimoMac/Views/Calls/GroupCallChatView.h"
#include "PlimoMac/Views/Calls/GroupCallPrejoinSheet.h"
#include "PlimoMac/Views/Calls/GroupCallStartSheet.h"
#include "PlimoMac/Views/Calls/GroupStageView.h"
#include "PlimoMac/Views/Calls/InvitePanelView.h"
#include "PlimoMac/Views/Calls/PrejoinCameraView.h"
#include "PlimoMac/Views/Channels/ChannelFrame.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoMac/Views/Channels/CommentsPaneView.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoMac/Views/Conversation/ComposerCirclePreview.h"
#include "PlimoMac/Views/Conversation/PickerSheets.h"
#include "PlimoMac/Views/Inspector/ContentPages.h"
#include "PlimoMac/Views/Inspector/InspectorPages.h"
#include "PlimoMac/Views/Media/CirclePlayer.h"
#include "PlimoMac/Views/Media/CircleSlot.h"
#include "PlimoMac/Views/Media/FileDropTarget.h"
#include "PlimoMac/Views/Media/LocalThumbnail.h"
#include "PlimoMac/Views/Media/PhotoViewer.h"
#include "PlimoMac/Views/Media/VideoPoster.h"
#include "PlimoMac/Views/Moderation/ModerationRegistration.h"
#include "PlimoMac/Views/Music/MusicViewRegistration.h"
#include "PlimoMac/Views/Music/PlayerViewsRegistration.h"
#include "PlimoMac/Views/Pairing/LinkedDevicesView.h"
#include "PlimoMac/Views/Pairing/PairingView.h"
#include "PlimoMac/Views/Polls/PollCard.h"
#include "PlimoMac/Views/Polls/PollComposer.h"
#include "PlimoMac/Views/Sidebar/FolderViews.h"
#include "PlimoMac/Views/Sidebar/SidebarView.h"
#include "PlimoMac/Views/Sidebar/StoreNoticeCard.h"
#include "PlimoMac/Views/Stickers/StickerLayerView.h"
#include "PlimoMac/Views/Stickers/StickerPanel.h"
#include "PlimoMac/Views/Stickers/StickerViews.h"
#include "PlimoMac/Views/Stories/AnnouncementEffects.h"
#include "PlimoMac/Views/Stories/AnnouncementViews.h"
#include "PlimoMac/Views/Stories/StoriesStrip.h"
#include "PlimoMac/Views/Stories/StoryPicture.h"
#include "PlimoMac/Views/Stories/StoryRing.h"
#include "PlimoMac/Views/Stories/StoryViewer.h"

#include <QQmlEngine>

namespace plimo {

namespace {

// The same constant goes to the registrations below and to the helper functions of other
// subsystems, so that their types land under one import.
constexpr const char* kModule = "Plimo";

// A process-wide object offered to every engine (tests make several); the
// engines must not take it over.
template <class T, T& (*instance)()>
void registerShared(const char* name) {
  // The accessor is a template argument, so the callback captures nothing. Registering only
  // records the callback: QML calls it when an engine first uses the singleton, so the shared
  // object need not exist yet. T must derive from QObject for the returned pointer to convert.
  qmlRegisterSingletonType<T>(kModule, 1, 0, name, [](QQmlEngine*, QJSEngine*) -> QObject* {
    T& object = instance();
    // By default an engine owns what a singleton callback returns and deletes it when the engine
    // goes. With two engines in turn, the first would destroy the object and the second would be
    // handed a dangling pointer, so ownership is set before the object is returned.
    QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
    return &object;
  });
}

// Gives the picker the T& accessor shape that registerShared expects, since its constructor takes
// arguments.
AppearancePicker& sharedPicker() {
  // Built on the first call and never deleted, so it has no place in the order in which statics
  // are destroyed at exit. The static belongs to this function: AppearancePickerForeign::create in
  // QmlForeignTypes.h holds a picker of its own, a different object.
  static AppearancePicker* picker = new AppearancePicker(UserDefaults::standard(), Theme::shared());
  return *picker;
}

void registerTypesOnce() {
  // Type registrations belong to the process, not to an engine, so a second engine finds them
  // already in place. The flag is a plain bool without a lock, which assumes that engines are set
  // up from one thread.
  static bool done = false;
  if (done) return;
  done = true;
  // In each of these calls the text is the name QML uses, and it is not tied to the class by the
  // compiler: renaming it here means changing the QML that mentions it.
  registerShared<Theme, &Theme::shared>("Theme");
  // The accessor is the local sharedPicker, unlike its neighbours, which use a static shared() of
  // their own class.
  registerShared<AppearancePicker, &sharedPicker>("AppearancePicker");
  registerShared<UpdateChecker, &UpdateChecker::shared>("UpdateChecker");
  registerShared<AppCommands, &AppCommands::shared>("AppCommands");
  registerShared<PlaybackClock, &PlaybackClock::shared>("PlaybackClock");
  registerShared<CircleFeed, &CircleFeed::shared>("CircleFeed");
  // Stateless: one per engine, owned by it.
  qmlRegisterSingletonType<Components>(kModule, 1, 0, "Components",
                                       [](QQmlEngine*, QJSEngine*) -> QObject* { return new Components; });
  // A creatable type: each declaration in QML builds its own instance, so the class needs a
  // constructor that can be called without arguments. An instance belongs to the view that
  // declares it, and state kept in it is not shared with another view.
  qmlRegisterType<AvatarLoader>(kModule, 1, 0, "AvatarLoader");
  qmlRegisterType<PixelImage>(kModule, 1, 0, "PixelImage");
  qmlRegisterType<ClockTimer>(kModule, 1, 0, "ClockTimer");
  qmlRegisterType<PairingViewLogic>(kModule, 1, 0, "PairingViewLogic");
  qmlRegisterType<LinkedDevicesLogic>(kModule, 1, 0, "LinkedDevicesLogic");
  // Shared by all engines, whereas StickerViews just below is created once per engine.
  // CppOwnership is not set for StickerViews, so its engine deletes it.
  registerShared<StickerLibrary, &StickerLibrary::shared>("StickerLibrary");
  qmlRegisterSingletonType<StickerViews>(kModule, 1, 0, "StickerViews",
                                         [](QQmlEngine*, QJSEngine*) -> QObject* { return new StickerViews; });
  qmlRegisterType<StickerLayerView>(kModule, 1, 0, "StickerLayerView");
  qmlRegisterType<ScreenPresence>(kModule, 1, 0, "ScreenPresence");
  // The view logic of the window's screens, one per view.
  qmlRegisterType<RootViewLogic>(kModule, 1, 0, "RootViewLogic");
  qmlRegisterType<PaneBannersLogic>(kModule, 1, 0, "PaneBannersLogic");
  // QML knows this class as SidebarLogic, not by its C++ name; look for both names when changing
  // it.
  qmlRegisterType<SidebarView>(kModule, 1, 0, "SidebarLogic");
  qmlRegisterType<StoreNoticeCardLogic>(kModule, 1, 0, "StoreNoticeCardLogic");
  qmlRegisterType<FolderTabsLogic>(kModule, 1, 0, "FolderTabsLogic");
  qmlRegisterType<ChatPickerLogic>(kModule, 1, 0, "ChatPickerLogic");
  qmlRegisterType<FolderEditorLogic>(kModule, 1, 0, "FolderEditorLogic");
  qmlRegisterType<ComposerLogic>(kModule, 1, 0, "ComposerLogic");
  qmlRegisterType<ComposerInserter>(kModule, 1, 0, "ComposerInserter");
  // The message row and its bubbles.
  qmlRegisterType<MessageRowLogic>(kModule, 1, 0, "MessageRowLogic");
  qmlRegisterSingletonType<BubbleStyle>(kModule, 1, 0, "BubbleStyle",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new BubbleStyle; });
  // Unlike BubbleStyle above, of which an engine has a single instance, this and the types that
  // follow exist once per declaration, so each row that declares one has separate state.
  qmlRegisterType<HoverMachine>(kModule, 1, 0, "HoverMachine");
  qmlRegisterType<BubbleBackground>(kModule, 1, 0, "BubbleBackground");
  qmlRegisterType<MediaBubbleLogic>(kModule, 1, 0, "MediaBubbleLogic");
  qmlRegisterType<MediaImageItem>(kModule, 1, 0, "MediaImageItem");
  qmlRegisterType<VideoPosterItem>(kModule, 1, 0, "VideoPosterItem");
  qmlRegisterType<CirclePlayerItem>(kModule, 1, 0, "CirclePlayerItem");
  qmlRegisterType<CircleSlot>(kModule, 1, 0, "CircleSlot");
  qmlRegisterType<LocalThumbnail>(kModule, 1, 0, "LocalThumbnail");
  qmlRegisterType<WaveformView>(kModule, 1, 0, "WaveformView");
  qmlRegisterType<QuoteBackdrop>(kModule, 1, 0, "QuoteBackdrop");
  qmlRegisterType<RichBodyDocument>(kModule, 1, 0, "RichBodyDocument");
  qmlRegisterType<PackEmojiOverlay>(kModule, 1, 0, "PackEmojiOverlay");
  qmlRegisterType<PackEmojiStyler>(kModule, 1, 0, "PackEmojiStyler");
  qmlRegisterType<ChatThreadViewLogic>(kModule, 1, 0, "ChatThreadViewLogic");
  qmlRegisterType<ComposerCirclePreview>(kModule, 1, 0, "ComposerCirclePreview");
  // QML may use the name, for instance as the type of a property, but declaring an object of it is
  // an error that shows this text. Instances therefore have to come from C++.
  qmlRegisterUncreatableType<ComposerRecording>(kModule, 1, 0, "ComposerRecording", "owned by the pane");
  qmlRegisterType<FileDropTarget>(kModule, 1, 0, "FileDropTarget");
  qmlRegisterType<PhotoViewerLogic>(kModule, 1, 0, "PhotoViewerLogic");
  qmlRegisterType<FittedPicture>(kModule, 1, 0, "FittedPicture");
  qmlRegisterType<NewChatSheetLogic>(kModule, 1, 0, "NewChatSheetLogic");
  qmlRegisterType<ForwardSheetLogic>(kModule, 1, 0, "ForwardSheetLogic");
  // Requests, moderation dialogs and invites.
  registerModerationTypes(kModule);
  // The music library views, the player views and the music sheets.
  registerMusicViewTypes(kModule);
  // Like the two helpers above it, this gets the module name but no version, so the version is
  // chosen inside the helper. They run under the same once-only flag and need no guard of their
  // own on account of this caller.
  registerPlayerViewTypes(kModule);
  // Polls.
  qmlRegisterType<PollCardLogic>(kModule, 1, 0, "PollCardLogic");
  qmlRegisterType<PollComposerLogic>(kModule, 1, 0, "PollComposerLogic");
  // The sticker panel and sheets.
  qmlRegisterType<StickerPanelLogic>(kModule, 1, 0, "StickerPanelLogic");
  qmlRegisterType<StickerPackSheetLogic>(kModule, 1, 0, "StickerPackSheetLogic");
  qmlRegisterType<StickerCatalogLogic>(kModule, 1, 0, "StickerCatalogLogic");
  // Stories.
  qmlRegisterType<StoriesStripLogic>(kModule, 1, 0, "StoriesStripLogic");
  qmlRegisterType<StoryRing>(kModule, 1, 0, "StoryRing");
  qmlRegisterType<StoryViewerLogic>(kModule, 1, 0, "StoryViewerLogic");
  qmlRegisterType<StoryPicture>(kModule, 1, 0, "StoryPicture");
  // Announcements.
  qmlRegisterType<AnnouncementsSlotLogic>(kModule, 1, 0, "AnnouncementsSlotLogic");
  qmlRegisterType<AnnouncementFill>(kModule, 1, 0, "AnnouncementFill");
  qmlRegisterType<AnnouncementEffects>(kModule, 1, 0, "AnnouncementEffects");
  // Uncreatable for the same reason as ComposerRecording: QML can name and use the rows it is
  // handed but cannot construct them.
  qmlRegisterUncreatableType<MessageRows>(kModule, 1, 0, "MessageRows", "the conversation pane makes its rows");
  // The call screens.
  qmlRegisterSingletonType<CallPalette>(kModule, 1, 0, "CallPalette",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new CallPalette; });
  // The call views are creatable, while CallPalette above is a singleton made per engine; anything
  // stored in the palette would not carry over to another engine.
  qmlRegisterType<CallOverlayView>(kModule, 1, 0, "CallOverlayView");
  qmlRegisterType<GroupCallChatView>(kModule, 1, 0, "GroupCallChatView");
  qmlRegisterType<GroupStageView>(kModule, 1, 0, "GroupStageView");
  qmlRegisterType<InvitePanelView>(kModule, 1, 0, "InvitePanelView");
  qmlRegisterType<GroupCallStartSheetLogic>(kModule, 1, 0, "GroupCallStartSheetLogic");
  qmlRegisterType<GroupCallPrejoinSheetLogic>(kModule, 1, 0, "GroupCallPrejoinSheetLogic");
  qmlRegisterType<PrejoinCameraView>(kModule, 1, 0, "PrejoinCameraView");
  qmlRegisterType<CallDeviceMenusLogic>(kModule, 1, 0, "CallDeviceMenusLogic");
  // The chat inspector.
  qmlRegisterType<InspectorLogic>(kModule, 1, 0, "InspectorLogic");
  // Each inspector page has its own logic type, so a page can be declared, and its logic
  // destroyed, independently of the others.
  qmlRegisterType<ChatInfoLogic>(kModule, 1, 0, "ChatInfoLogic");
  qmlRegisterType<ParticipantsLogic>(kModule, 1, 0, "ParticipantsLogic");
  qmlRegisterType<JoinRequestsLogic>(kModule, 1, 0, "JoinRequestsLogic");
  qmlRegisterType<GroupReportsLogic>(kModule, 1, 0, "GroupReportsLogic");
  qmlRegisterType<MediaGridLogic>(kModule, 1, 0, "MediaGridLogic");
  qmlRegisterType<FilesLogic>(kModule, 1, 0, "FilesLogic");
  qmlRegisterType<ChatMusicLogic>(kModule, 1, 0, "ChatMusicLogic");
  qmlRegisterType<NowPlayingLogic>(kModule, 1, 0, "NowPlayingLogic");
  // The channel screen and its comments pane.
  qmlRegisterType<ChannelScreenLogic>(kModule, 1, 0, "ChannelScreenLogic");
  qmlRegisterType<CommentsPaneLogic>(kModule, 1, 0, "CommentsPaneLogic");
  qmlRegisterType<ChannelFrame>(kModule, 1, 0, "ChannelFrame");
}

}  // namespace

void registerQmlTypes(QQmlEngine& engine) {
  registerTypesOnce();
  // The engine owns the providers.
  engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  // The provider is new for each engine because the engine deletes it, and one provider given to
  // two engines would be deleted twice. The cache handed to it is the process-wide one, so avatar
  // providers of different engines work with the same cache.
  engine.addImageProvider(QStringLiteral("avatar"), new AvatarImageProvider(AvatarCache::shared()));
}

}  // namespace plimo
