// Renders the Properties stack and the Describe windows.
import { DescribeWindow } from "./DescribeWindow";
import { PropertiesWindow } from "./PropertiesWindow";
import { useObjectWindows } from "./store";

export function ObjectWindowsHost() {
  const { connection, stack, describes, services } = useObjectWindows();
  if (!services) return null;
  return (
    <>
      {describes.map((d, i) => <DescribeWindow key={d.id} target={d} services={services} index={i} />)}
      {connection && stack.length ? <PropertiesWindow connection={connection} services={services} /> : null}
    </>
  );
}
