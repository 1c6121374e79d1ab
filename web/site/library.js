// The chain library: the account's saved chains, newest first, a page at a
// time with the whole count, each opened beside the list (brought into view)
// or deleted.
import { $, el, showError, chainArticle, dateText, problemText } from "./ui.js";

const PAGE = 200;
const COLUMNS = "id,created_at,question,title,chain";

// The search as the service reads it: a value with commas or brackets goes in quotes.
function searchFilter(text) {
  const quoted = `"*${text.replace(/["\\]/g, "\\$&")}*"`;
  return `question.ilike.${quoted},title.ilike.${quoted},chain->>chain.ilike.${quoted}`;
}

function stagesText(row) {
  const stages = Array.isArray(row.chain?.chain) ? row.chain.chain : [];
  return stages.map((s) => s.plugin).filter(Boolean).join(" → ");
}

export function wireLibrary(client, session) {
  const pane = $("paneLibrary");
  const list = $("libraryList");
  const detail = $("libraryDetail");
  const status = $("libraryStatus");
  const search = $("librarySearch");
  const more = $("libraryMore");
  let rows = [];
  let total = 0;
  let selected = null;
  let loading = 0;

  const emptyDetail = () => detail.replaceChildren(el("div", { class: "result-empty" },
    el("h3", {}, rows.length ? "Pick a chain" : "No chain open"),
    el("p", {}, "Its stages, settings and the question you asked show here.")));

  function drawMore() {
    const left = total - rows.length;
    more.hidden = left <= 0;
    more.disabled = false;
    more.textContent = `Show older chains (${left} more)`;
  }

  function drawList() {
    drawMore();
    list.replaceChildren(...rows.map((row) => el("li", {},
      el("button", {
        type: "button",
        class: "library-item" + (row.id === selected ? " selected" : ""),
        "data-chain-id": row.id,
        "aria-current": row.id === selected ? "true" : null,
        onclick: () => open(row.id),
      },
      el("span", { class: "library-title" }, row.title || row.chain?.title || "Untitled chain"),
      el("span", { class: "library-date" }, dateText(row.created_at)),
      el("span", { class: "library-question" }, "“" + row.question + "”"),
      el("span", { class: "library-stages" }, stagesText(row))))));
  }

  function open(id) {
    selected = id;
    drawList();
    const row = rows.find((r) => r.id === id);
    if (!row) return emptyDetail();
    const error = el("p", { class: "err", role: "alert", hidden: true });
    const remove = el("button", { class: "btn ghost small danger", type: "button", "data-action": "delete-chain" }, "Delete this chain");
    remove.addEventListener("click", async () => {
      // A second click confirms: deleting cannot be undone.
      if (remove.dataset.armed !== "true") {
        remove.dataset.armed = "true";
        remove.textContent = "Delete it for good";
        return;
      }
      remove.disabled = true;
      const { error: failed } = await client.from("analyses").delete().eq("id", id);
      if (failed) {
        remove.disabled = false;
        showError(error, problemText(failed, "The chain could not be deleted. Try again."));
        return;
      }
      rows = rows.filter((r) => r.id !== id);
      total = Math.max(rows.length, total - 1);
      selected = null;
      status.textContent = countText();
      drawList();
      emptyDetail();
    });
    detail.replaceChildren(chainArticle(row, el("div", { class: "chain-foot" },
      el("span", { class: "muted small" }, "Built " + dateText(row.created_at)), remove, error)));
    bringIntoView();
  }

  // The detail keeps to the top of the window beside a long list; where it sits
  // above or below the list (a narrow window), the page scrolls to it.
  // (At the end of the list it rides up with the list's bottom, so the page moves instead.)
  function bringIntoView() {
    const top = (document.querySelector(".topbar")?.getBoundingClientRect().bottom || 0) + 12;
    const box = detail.getBoundingClientRect();
    if (box.top < top || box.top > window.innerHeight - 80) window.scrollBy(0, box.top - top);
  }

  const countText = () => {
    if (total === 0) return search.value.trim() ? "No chain matches." : "No chains yet. Build one in the Studio and it is kept here.";
    const count = total === 1 ? "1 chain" : `${total} chains`;
    if (search.value.trim()) return `${count} ${total === 1 ? "matches" : "match"}.`;
    return rows.length < total ? `${count}; the newest ${rows.length} are listed.` : `${count}.`;
  };

  // One page of the list, newest first, with the count of every row that matches.
  function query(from) {
    let q = client.from("analyses").select(COLUMNS, { count: "exact" }).not("chain", "is", null);
    const text = search.value.trim();
    if (text) q = q.or(searchFilter(text));
    return q.order("created_at", { ascending: false }).range(from, from + PAGE - 1);
  }

  async function load() {
    if (!session.current) {
      rows = [];
      total = 0;
      drawList();
      emptyDetail();
      status.textContent = "Sign in to see the chains you have built.";
      return;
    }
    const mine = ++loading;
    status.textContent = "Loading your chains…";
    const { data, error, count } = await query(0);
    if (mine !== loading) return;
    if (error) {
      status.textContent = problemText(error, "Your chains could not be loaded.");
      return;
    }
    rows = data;
    total = typeof count === "number" ? count : data.length;
    status.textContent = countText();
    if (selected && rows.some((r) => r.id === selected)) open(selected);
    else {
      selected = null;
      drawList();
      emptyDetail();
    }
  }

  // The next page: the rows after those listed, any already listed left out.
  more.addEventListener("click", async () => {
    const mine = loading;
    more.disabled = true;
    more.textContent = "Loading…";
    const { data, error, count } = await query(rows.length);
    if (mine !== loading) return;
    if (error) {
      more.disabled = false;
      more.textContent = "Could not load more. Try again";
      status.textContent = problemText(error, "Your older chains could not be loaded.");
      return;
    }
    const known = new Set(rows.map((r) => r.id));
    rows = rows.concat(data.filter((r) => !known.has(r.id)));
    if (typeof count === "number") total = count;
    status.textContent = countText();
    drawList();
  });

  let typing = null;
  search.addEventListener("input", () => {
    clearTimeout(typing);
    typing = setTimeout(load, 250);
  });
  const check = () => { if (pane.classList.contains("active")) load(); };
  new MutationObserver(check).observe(pane, { attributes: true, attributeFilter: ["class"] });
  check();

  return {
    /** Opens the library at one chain (the Studio's "Saved to your chains"). */
    showChain(id) {
      selected = id;
      if (pane.classList.contains("active")) load();
      else if (typeof window.showPane === "function") window.showPane("paneLibrary");
    },
    refresh: check,
  };
}
