// The guide commands: the user's guide sources (list_epg_sources, add_epg_source,
// remove_epg_source) and the guides themselves (fetch_epg, get_epg_for_channel).
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command.h"
#include "core/huge_pages.h"
#include "epg/epg_cache.h"
#include "epg/guide_fetch.h"
#include "epg/pages_ahead.h"
#include "json/writer.h"
#include "persist/persist.h"
#include "persist/stores.h"
#include "playlist/ids.h"

namespace commands::epg {

namespace {

using ::epg::EpgCache;
using ::epg::EpgProgramme;
using persist::EpgSource;

app::CommandResult list_epg_sources(app::Context& cx) {
  auto& cache = cx.app.state<EpgCache>();
  std::vector<EpgSource> copy;
  {
    std::lock_guard lock(cache.sources_mu);
    copy = cache.sources;
  }
  return app::to_result(copy);
}

app::CommandResult add_epg_source(app::Context& cx) {
  auto name = cx.args.get<std::string>("name");
  if (!name) return std::move(name).take_error();
  auto url = cx.args.get<std::string>("url");
  if (!url) return std::move(url).take_error();
  EpgSource source{playlist::uuid_v4(), std::move(url).value(), std::move(name).value()};
  auto& cache = cx.app.state<EpgCache>();
  std::lock_guard lock(cache.sources_mu);
  auto next = cache.sources;
  next.push_back(source);
  if (auto st = persist::save_then_keep(persist::kEpgSourcesFile, cache.sources, std::move(next)); !st)
    return std::move(st).take_error();
  return app::to_result(source);
}

app::CommandResult remove_epg_source(app::Context& cx) {
  auto id = cx.args.get<std::string>("id");
  if (!id) return std::move(id).take_error();
  auto& cache = cx.app.state<EpgCache>();
  // The addresses no source names any more: their programmes go with the source.
  std::vector<std::string> gone;
  {
    std::lock_guard lock(cache.sources_mu);
    for (const auto& s : cache.sources)
      if (s.id == *id) gone.push_back(s.url);
    auto next = cache.sources;
    std::erase_if(next, [&](const EpgSource& s) { return s.id == *id; });
    std::erase_if(gone, [&](const std::string& url) {
      return std::any_of(next.begin(), next.end(), [&](const EpgSource& s) { return s.url == url; });
    });
    if (auto st = persist::save_then_keep(persist::kEpgSourcesFile, cache.sources, std::move(next)); !st)
      return std::move(st).take_error();
  }
  for (const auto& url : gone) cache.forget_source(url);
  return app::null_result();
}

// At most how long a programme's JSON can be: every byte escaped at worst as six, plus the keys.
std::size_t json_bound(const EpgProgramme& p) {
  std::size_t text = p.channel_id.size() + p.title.size() + p.start.size() + p.stop.size();
  for (const auto* o : {&p.description, &p.icon, &p.category})
    if (*o) text += (*o)->size();
  return 6 * text + 256;
}

app::CommandResult fetch_epg(app::Context& cx) {
  auto url = cx.args.get<std::string>("sourceUrl");
  if (!url) return std::move(url).take_error();

  // The answer is written while the document arrives, and each programme's place in it noted by
  // channel; no record outlives its own moment in the sink. The finished answer becomes the cache's
  // block for this guide and is shared with the reply, so a refresh holds the guide it replaces and
  // this answer, nothing more.
  std::string answer;
  json::Writer writer(answer);
  writer.begin_array();
  ::epg::GuideBatch batch;
  // Declared after the buffer it backs, so that it stops before the buffer goes.
  ::epg::PagesAhead answer_pages;
  auto sink = [&](EpgProgramme&& p) {
    std::size_t from = answer.size();
    // A programme that might not fit moves the answer: its pages are no longer asked for.
    if (answer_pages.running() && from + json_bound(p) > answer.capacity()) answer_pages.stop();
    json::write(writer, p);
    if (answer[from] == ',') ++from;
    batch.add(p.channel_id, from, answer.size() - from);
    answer_pages.advance(answer.size());
  };
  // The answer is about as long as the text; its size known once, it is never copied to grow.
  auto expect = [&](std::uint64_t text_bytes) {
    answer.reserve(static_cast<std::size_t>(text_bytes));
    core::advise_huge_pages(answer);
    answer_pages.start({answer.data(), answer.capacity()});
  };
  auto fetched = ::epg::fetch_guide(*url, ::epg::FetchLimits{}, sink, expect);
  answer_pages.stop();
  if (!fetched) return std::move(fetched).take_error();  // the cache stays as it was
  writer.end_array();
  if (fetched->warning) ::epg::report_warning(*fetched->warning);
  ::epg::release_spare_pages(answer);
  ::epg::GuideBlock block = std::move(batch).build(std::move(answer));
  block.source = std::make_shared<const std::string>(*url);
  cx.shared_result = std::shared_ptr<const std::string>(block.text, &block.text->text);
  cx.app.state<EpgCache>().apply(std::move(block));
  return std::string();
}

app::CommandResult get_epg_for_channel(app::Context& cx) {
  auto channel = cx.args.get<std::string>("channelId");
  if (!channel) return std::move(channel).take_error();
  return cx.app.state<EpgCache>().programmes_json(*channel);
}

}  // namespace

// The source list's commands run in its lane; the guide's, which download, run freely.
MORV_REGISTER_COMMAND(list_epg_sources, "epg_sources");
MORV_REGISTER_COMMAND(add_epg_source, "epg_sources");
MORV_REGISTER_COMMAND(remove_epg_source, "epg_sources");
MORV_REGISTER_COMMAND(fetch_epg);
MORV_REGISTER_COMMAND(get_epg_for_channel);

}  // namespace commands::epg
