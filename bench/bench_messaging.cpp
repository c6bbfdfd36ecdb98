// Chat figures (1366x1024 window):
//   open thread   a chat screen created with a thread of 10,000 messages, loaded and painted,
//                 vs the same screen with the seven demonstration messages (the baseline)
//   scroll        the thread scrolled from top to bottom; "cells" counts the row widgets that
//                 exist afterwards (flat as the thread grows: only visible rows live)
// Goals: a 10,000-message thread opens in under 100 ms; cells flat.

#include "messaging/ChatRows.h"
#include "messaging/internalChatVC.h"

#include "platform/MainWindow.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace messaging;

namespace {

QList<ChatRow> thread(int count)
{
    const QList<ChatRow> demo = demoMessages();
    QList<ChatRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(demo.at(i % demo.size()));
    return rows;
}

struct Chat
{
    std::unique_ptr<platform::MainWindow> window = std::make_unique<platform::MainWindow>();
    internalChatVC *chat = nullptr;
    explicit Chat(const QList<ChatRow> &rows)
    {
        window->resize(1366, 1024);
        auto vc = std::make_unique<internalChatVC>();
        chat = vc.get();
        chat->arrTextData = rows;
        window->setRootViewController(std::move(vc));
        window->show();
        chat->tbl_chatDetail->viewport()->repaint();
    }
};

void openThread(benchmark::State &state, int count)
{
    platform::setAnimationsEnabled(false);
    const QList<ChatRow> rows = thread(count);
    for (auto _ : state) {
        Chat c(rows);
        benchmark::DoNotOptimize(c.chat);
        state.PauseTiming();
        c.window.reset();
        platform::testing::drainEvents();
        state.ResumeTiming();
    }
}

void BM_OpenThread10000(benchmark::State &state)
{
    openThread(state, 10000);
}

void BM_OpenThread_BaselineDemo(benchmark::State &state)
{
    openThread(state, 7);
}

void BM_ScrollThread(benchmark::State &state)
{
    platform::setAnimationsEnabled(false);
    const int rows = int(state.range(0));
    Chat c(thread(rows));
    QScrollBar *bar = c.chat->tbl_chatDetail->verticalScrollBar();
    for (auto _ : state) {
        for (int v = 0; v <= bar->maximum(); v += 400) {
            bar->setValue(v);
            c.chat->tbl_chatDetail->viewport()->repaint();
        }
        bar->setValue(0);
    }
    state.counters["rows"] = rows;
    state.counters["cells"] = c.chat->tbl_chatDetail->cellWidgetCount();
}

} // namespace

BENCHMARK(BM_OpenThread10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenThread_BaselineDemo)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScrollThread)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
