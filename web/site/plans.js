// The account's plan and this month's chains, as the service keeps them: shown
// in the Account pane and on Pricing, whose buttons lead a newcomer to sign-up.
import { $, problemText } from "./ui.js";

const UTC_DAY = { day: "numeric", month: "long", timeZone: "UTC" };
const dayText = (iso) => new Date(`${iso}T00:00:00Z`).toLocaleDateString("en-GB", UTC_DAY);
const monthText = (month) => new Date(`${month}-01T00:00:00Z`).toLocaleDateString("en-GB", { month: "long", timeZone: "UTC" });

/** One line about the month: "3 of 15 chains built in June; it starts again on 1 July." */
export function usageText(usage) {
  const limit = usage.plan.chainsPerMonth;
  if (limit === null) return `${usage.used} ${usage.used === 1 ? "chain" : "chains"} built in ${monthText(usage.month)}; no monthly limit.`;
  return `${usage.used} of ${limit} chains built in ${monthText(usage.month)}; ${usage.left === 0 ? "none left until" : `${usage.left} left, and it starts again on`} ${dayText(usage.resetsOn)}.`;
}

export function wirePlans(client, session) {
  const status = $("pricingStatus");
  const buttons = [...document.querySelectorAll("#panePricing [data-plan-action]")];
  let asked = 0;

  function drawPlans(usage) {
    const current = usage ? usage.plan.id : null;
    for (const button of buttons) {
      const plan = button.dataset.planAction;
      const article = button.closest(".plan");
      article.classList.toggle("current", plan === current);
      if (!session.current) {
        button.textContent = "Create an account";
        button.setAttribute("href", "#signup");
        button.removeAttribute("aria-disabled");
      } else {
        button.removeAttribute("href");
        button.setAttribute("aria-disabled", "true");
        button.textContent = plan === current ? "Your plan" : plan === "starter" ? "Not needed" : "Not on sale yet";
      }
    }
    if (!session.current) {
      status.textContent = "Every account starts on Starter, free. Producer and Studio are not on sale yet; an account can move to one when they are.";
    } else if (!usage) {
      status.textContent = "Reading your plan…";
    } else if (usage.plan.chainsPerMonth === null) {
      status.textContent = `You are signed in with the service's ${usage.plan.name.toLowerCase()} account: ${usageText(usage)}`;
    } else {
      status.textContent = `You are on ${usage.plan.name}: ${usageText(usage)}`;
    }
  }

  function drawAccount(usage, problem) {
    $("accountPlan").textContent = usage ? (usage.plan.chainsPerMonth === null ? `${usage.plan.name}, no monthly limit` : `${usage.plan.name}, ${usage.plan.chainsPerMonth} chains a month, free`) : problem || "…";
    $("accountUsage").textContent = usage ? usageText(usage) : "";
  }

  async function refresh() {
    const mine = ++asked;
    drawPlans(null);
    if (!session.current) {
      drawAccount(null, "");
      return;
    }
    drawAccount(null, "Reading your plan…");
    let usage = null;
    let problem = "";
    try {
      const { data, error } = await client.functions.invoke("usage", { body: {} });
      if (error) problem = problemText(error, "Your plan could not be read.");
      else usage = data;
    } catch (thrown) {
      problem = problemText(thrown, "Your plan could not be read.");
    }
    if (mine !== asked) return;
    drawPlans(usage);
    if (!usage && session.current) status.textContent = problem;
    drawAccount(usage, problem);
  }

  // A disabled link does nothing; the others lead to sign-up through "#signup".
  for (const button of buttons) {
    button.addEventListener("click", (event) => {
      if (button.getAttribute("aria-disabled") === "true") event.preventDefault();
    });
  }
  drawPlans(null);
  return { refresh };
}
