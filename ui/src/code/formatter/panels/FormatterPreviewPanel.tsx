// A sample formatted with the options being edited.
import { formatChecked } from "../format";
import { formatterOptions } from "../options";
import type { FormatterPanelProps } from "./types";

export const PREVIEW_SAMPLE = `select e.id, e.name as employee, d.name dept, count(*) as orders
from employees e join departments d on d.id = e.department_id left join orders o on o.employee_id = e.id
where e.active = true and (d.region = 'north' or d.region = 'south') and e.hired between :from and :to
group by e.id, e.name, d.name order by orders desc limit 10;
update employees set salary = salary * 1.05, reviewed = now() where id = 7;
insert into audit (who, what) values ('me', 'raise');
create or replace function raise_salary(p_id integer, p_rate numeric default 0.05) returns numeric language plpgsql as $$
declare v_new numeric;
begin
  if p_rate <= 0 then return null; end if;
  update employees set salary = salary * (1 + p_rate) where id = p_id returning salary into v_new;
  return v_new;
end $$;`;

export function FormatterPreviewPanel({ get }: Pick<FormatterPanelProps, "get">) {
  const options = formatterOptions(null, get);
  const result = formatChecked(PREVIEW_SAMPLE, options, { warn: () => {}, error: () => {} });
  const text = "text" in result ? result.text : PREVIEW_SAMPLE;
  return (
    <div className="tazlo-formatter-preview" data-panel="formatterPreview">
      <div className="tazlo-preferences-section-title">Preview</div>
      <pre className="tazlo-formatter-preview-text" data-testid="formatter-preview">{text}</pre>
    </div>
  );
}
