'use strict';
// The plan an account is on and how many chains it may still build this
// calendar month (UTC). Every account starts on the free Starter plan; the
// owner role runs the service and has no limit. Paid plans are not sold here.

// "2025-06" for a time.
const monthOf = (at) => at.toISOString().slice(0, 7);

function nextMonth(at) {
    return new Date(Date.UTC(at.getUTCFullYear(), at.getUTCMonth() + 1, 1));
}

const dayText = (at) => at.toLocaleDateString('en-GB', { day: 'numeric', month: 'long', timeZone: 'UTC' });

function planOf(user, settings) {
    if (user.owner) return { id: 'owner', name: 'Owner', chainsPerMonth: null };
    return { id: 'starter', name: 'Starter', chainsPerMonth: settings.freeChainsPerMonth };
}

// What the account may build now: { plan, month, used, left, resetsOn }.
async function usageOf(store, settings, user, at = new Date()) {
    const plan = planOf(user, settings);
    const month = monthOf(at);
    const used = await store.chainsBuilt(user, month);
    return {
        plan,
        month,
        used,
        left: plan.chainsPerMonth === null ? null : Math.max(0, plan.chainsPerMonth - used),
        resetsOn: nextMonth(at).toISOString().slice(0, 10),
    };
}

// What saving a chain counts against: { month, limit }.
function quotaFor(usage) {
    return { month: usage.month, limit: usage.plan.chainsPerMonth };
}

function overLimitText(usage) {
    return `You have built all ${usage.plan.chainsPerMonth} chains your ${usage.plan.name} plan gives this month, so this one was not built. `
        + `It starts again on ${dayText(new Date(`${usage.resetsOn}T00:00:00Z`))}; see Pricing for plans with more.`;
}

module.exports = { usageOf, quotaFor, overLimitText, monthOf };
