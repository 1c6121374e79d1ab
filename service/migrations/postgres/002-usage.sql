-- Chains built per account and calendar month (UTC, "2025-06"): what a plan's
-- monthly limit counts. Kept apart from the saved chains, so deleting a chain
-- does not give a build back. Each account sees and counts only its own months.
CREATE TABLE public.usage (
    user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    month text NOT NULL CHECK (month ~ '^[0-9]{4}-[0-9]{2}$'),
    chains integer NOT NULL DEFAULT 0 CHECK (chains >= 0),
    PRIMARY KEY (user_id, month)
);
ALTER TABLE public.usage ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.usage FORCE ROW LEVEL SECURITY;
CREATE POLICY usage_own ON public.usage FOR ALL
    USING (user_id = auth.uid()) WITH CHECK (user_id = auth.uid());
