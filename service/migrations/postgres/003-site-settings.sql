-- The site's settings the pages read (whether the LOGIC PLUGS tab may show, who
-- sees a rack slot's controls): one row per setting changed from its default.
-- Everyone reads them; only the owner role changes them.
CREATE TABLE public.site_settings (
    key text PRIMARY KEY CHECK (key ~ '^[A-Za-z]{1,40}$'),
    value jsonb NOT NULL,
    changed_at timestamptz NOT NULL
);
ALTER TABLE public.site_settings ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.site_settings FORCE ROW LEVEL SECURITY;
CREATE POLICY site_settings_read ON public.site_settings FOR SELECT USING (true);
CREATE POLICY site_settings_owner ON public.site_settings FOR ALL
    USING (auth.is_owner()) WITH CHECK (auth.is_owner());
