// The conversation's costs: opening a conversation of 700 stored messages (the last 500 read and
// made into bubbles) beside reading those 500 events alone; laying out and drawing 50 text
// bubbles on the recording renderer beside laying out and drawing their 50 texts in bare text
// actors; laying out one bubble with a 10 kB body beside a bare text actor with the same text.
#include "core/db/qenMemoryStore.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenMessagingContext.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::MessageNode;
using qen::SmartPointer;
using qen::SyncEvent;

// The same n gives the same id, which is how the fixture's user and partner are recognised in the
// messages. The numbers in use do not meet: people and device take 0xAA, 0xB0 and 0xD0, messages
// 0x10000 and up.
GUID numbered(uint64_t n) {
    GUID g;
    g.setWord(0, n);
    g.setWord(3, 0xBE4C);
    return g;
}

// A conversation of the signed-in user with a partner, in logs of a memory store.
struct ChatFixture {
    // The system comes first because the theme belongs to it, and the theme has its sizes and
    // fonts before the list and row are built.
    ChatFixture() {
        qen::System::initialize();
        qen::Theme* t = qen::internal::g_system->getTheme();
        t->m_sizeA = 40;
        t->m_sizeB = 8;
        t->m_sizeC = 24;
        t->m_sizeD = 8;
        t->m_pixelScale = 1;
        font = qen::test::makeTestTextFont();
        t->m_fontSmall = font;
        t->m_fontMedium = font;
        t->m_fontMediumLarge = font;
        store = new qen::MemoryStore();
        qen::Item root(store.get());
        root.addString("messaging");
        logs = qen::Item(store.get());
        logs.addString("clientuserlist");
        messaging = new qen::MessagingLogic(root, logs);
        context.user = user;
        context.device = device;
        context.messaging = messaging.get();
        // The override takes the address of a member, so the fixture must stay where it is until
        // the destructor takes the override back.
        qen::overrideMessagingContext(&context);
        // handler() makes a new object on each call, so what is set up here lives in the store
        // behind logs and not in the handler. It must run before the first event is stored.
        handler().initializeDB();
        list = new qen::GadgetTreeList();
        SmartPointer<qen::Datum> item(new qen::Datum());
        SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact());
        // This is the GUID that message() uses for the other side, so selecting this row opens the
        // conversation that store700() fills.
        contact->userGUID = partner;
        contact->userName = "Anna";
        item->setContact(contact.get());
        row = new qen::ContactNode(list.get());
        row->m_private->m_datum = item;
        list->setRootNode(row.get(), nullptr);
        renderer.start();
    }
    // The context pointer goes first, while what it refers to still exists. Row, list, logic and
    // store are released by hand because members are otherwise destroyed only after this body,
    // which would be after the system's deinitialize().
    ~ChatFixture() {
        qen::overrideMessagingContext(nullptr);
        row = nullptr;
        list = nullptr;
        messaging = nullptr;
        store = nullptr;
        qen::System::deinitialize();
    }
    qen::SyncClientHandler handler() const { return qen::SyncClientHandler(logs, user, device); }
    // Every third message (n = 0, 3, 6...) is from the user and the others are from the partner.
    // Times grow by a fixed step with n, so the order of time is the order of n.
    SmartPointer<SyncEvent> message(const std::string& body, uint64_t n) {
        SmartPointer<qen::SyncMessage> m(new qen::SyncMessage());
        m->messageGUID = numbered(0x10000 + n);
        m->senderGUID = n % 3 ? partner : user;
        m->receiverGUID = n % 3 ? user : partner;
        m->createTime = 133590960000000000 + int64_t(n) * 600000000;
        m->postTime = m->createTime;
        m->status = 2;
        m->body = body;
        return SmartPointer<SyncEvent>(new SyncEvent(SyncEvent::Create, m.get()));
    }
    void store700() {
        for (uint64_t n = 0; n < 700; ++n) {
            SmartPointer<SyncEvent> e = message("Message " + std::to_string(n) + " about the ward round", n);
            // The end position is read again for each event, since it moves on with each one
            // stored.
            e->position = handler().getGlobalInboxEndPosition();
            handler().handleEvent(e.get());
        }
    }

    // These initialisers run before the constructor's body, which already needs all three for the
    // context, the handler and the contact.
    const GUID user = numbered(0xAA), partner = numbered(0xB0), device = numbered(0xD0);
    SmartPointer<qen::BitmapFont> font;
    SmartPointer<qen::MemoryStore> store;
    qen::Item logs;
    SmartPointer<qen::MessagingLogic> messaging;
    qen::MessagingContext context;
    SmartPointer<qen::GadgetTreeList> list;
    SmartPointer<qen::ContactNode> row;
    qen::test::RecordingRenderer renderer;
};

// Filling the log is outside the loop. Each iteration selects the same row again, so the figure
// covers replacing the bubbles of the previous selection too.
void BM_OpenConversationOf700(benchmark::State& state) {
    ChatFixture f;
    f.store700();
    for (auto _ : state) {
        f.row->onSelect();
        benchmark::DoNotOptimize(f.row->m_nodes.size());
    }
    // Of the 700 messages the oldest 200 must be left out. Rows piling up over the iterations
    // would also fail this check, as would a log that was not filled.
    if (f.row->m_nodes.size() != qen::ContactNode::MaxMessages)
        state.SkipWithError("not 500 rows");
}
BENCHMARK(BM_OpenConversationOf700)->Unit(benchmark::kMillisecond);

// Peer: the 500 events read from the log, no rows.
void BM_Read500EventsOf700(benchmark::State& state) {
    ChatFixture f;
    f.store700();
    for (auto _ : state) {
        // A fresh list per iteration keeps the events of earlier reads from adding up.
        qen::SyncEventList events;
        const qen::SyncClientHandler handler = f.handler();
        // All 700 stored messages are between the user and this partner, so the 500 wanted are the
        // last 500 of the log.
        handler.getInboxEventsBefore(handler.getGlobalInboxEndPosition(), 500, f.partner, events);
        benchmark::DoNotOptimize(events.size());
    }
}
BENCHMARK(BM_Read500EventsOf700)->Unit(benchmark::kMillisecond);

// The bubbles are built once outside the loop, so that only bounds, layout and drawing are timed.
void BM_LayoutRender50TextBubbles(benchmark::State& state) {
    ChatFixture f;
    std::vector<SmartPointer<MessageNode>> bubbles;
    std::vector<SmartPointer<SyncEvent>> events;
    for (uint64_t n = 0; n < 50; ++n) {
        events.push_back(
            f.message("Please look at the scan of bed " + std::to_string(n) + " before noon.", n));
        // The bubble is given a plain pointer. The events vector holds a reference for the whole
        // run, so the event outlives its use whether or not the bubble keeps one.
        bubbles.push_back(new MessageNode(f.list.get(), events.back().get(), nullptr, false));
    }
    float width = 500;
    for (auto _ : state) {
        // The width goes 501, 500, 501... so that every pass has changed bounds and cannot reuse
        // the layout of the pass before.
        width = width == 500 ? 501 : 500;
        for (const SmartPointer<MessageNode>& b : bubbles) {
            b->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(width, 1000)});
            b->validateLayout();
            b->onRender(&f.renderer);
        }
        // Clearing once per pass keeps the recorded draws from growing with the number of
        // iterations. The peer clears at the same place, so both figures carry this cost.
        f.renderer.draws.clear();
    }
}
BENCHMARK(BM_LayoutRender50TextBubbles)->Unit(benchmark::kMicrosecond);

// Peer: the same 50 texts in bare text actors, wrapped, laid out and drawn.
void BM_LayoutRender50Texts(benchmark::State& state) {
    ChatFixture f;
    std::vector<SmartPointer<qen::TextActor>> texts;
    for (uint64_t n = 0; n < 50; ++n) {
        SmartPointer<qen::TextActor> t(new qen::TextActor());
        t->setFont(f.font.get());
        t->setParser(qen::TextActor::ParserMarkup);
        t->setText(("Please look at the scan of bed " + std::to_string(n) + " before noon.").c_str());
        texts.push_back(t);
    }
    int wrap = 384;
    for (auto _ : state) {
        // The wrap width alternates for the same reason as the bubbles' width: an unchanged one
        // could leave nothing to lay out.
        wrap = wrap == 384 ? 385 : 384;
        for (const SmartPointer<qen::TextActor>& t : texts) {
            t->setWordWrap(wrap);
            t->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(float(wrap), 1000)});
            // Asking for the size makes the layout part of the timed work, and its use here keeps
            // the call from being optimised away.
            benchmark::DoNotOptimize(t->getActualSize());
            t->onRender(&f.renderer);
        }
        f.renderer.draws.clear();
    }
}
BENCHMARK(BM_LayoutRender50Texts)->Unit(benchmark::kMicrosecond);

// The sentence has 68 characters: 151 copies make 10268, and the resize cuts that to exactly
// 10240, inside the last "{after}". The text is plain ASCII, so the cut cannot split a character.
std::string tenKilobytes() {
    std::string body;
    while (body.size() < 10240)
        body += "The patient in bed 12 reports pain {after} the round; please check. ";
    body.resize(10240);
    return body;
}

void BM_LayoutBubbleOf10kB(benchmark::State& state) {
    ChatFixture f;
    SmartPointer<SyncEvent> e = f.message(tenKilobytes(), 1);
    // With n = 1 the message is from the partner, so this is an incoming bubble.
    SmartPointer<MessageNode> bubble(new MessageNode(f.list.get(), e.get(), nullptr, false));
    float width = 500;
    for (auto _ : state) {
        width = width == 500 ? 501 : 500;
        bubble->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(width, 1000)});
        bubble->validateLayout();
        benchmark::DoNotOptimize(bubble->m_bubble.m_bounds);
    }
}
BENCHMARK(BM_LayoutBubbleOf10kB)->Unit(benchmark::kMicrosecond);

// Peer: a bare text actor with the same (escaped) text, wrapped at the bubble's width.
void BM_LayoutTextOf10kB(benchmark::State& state) {
    ChatFixture f;
    SmartPointer<qen::TextActor> t(new qen::TextActor());
    t->setFont(f.font.get());
    t->setParser(qen::TextActor::ParserMarkup);
    // The escaping happens once, before the loop, and is not part of the measured layout.
    t->setText(qen::String(tenKilobytes()).utf8_escape_controlcode());
    int wrap = 384;
    for (auto _ : state) {
        wrap = wrap == 384 ? 385 : 384;
        t->setWordWrap(wrap);
        // There are no bounds and no drawing here: the changed wrap width and the request for the
        // size are the whole measured step.
        benchmark::DoNotOptimize(t->getActualSize());
    }
}
BENCHMARK(BM_LayoutTextOf10kB)->Unit(benchmark::kMicrosecond);

} // namespace
