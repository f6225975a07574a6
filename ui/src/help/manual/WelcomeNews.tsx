// The newest entries of the manual's "What's new" for the Welcome window.
import { openHelpTopic } from "../../shell/services/helpTopics";
import { MANUAL_HTML, newsEntries, newsLinkTopic } from "./manual";
import { asHelpTopic } from "./topics";

export const NO_NEWS = "See What's new in the User Manual.";

export function WelcomeNews({ count, html = MANUAL_HTML }: { count: number; html?: string }) {
  const entries = newsEntries(html, count);
  if (!entries.length) return <p>{NO_NEWS}</p>;
  const onClick = (e: React.MouseEvent) => {
    const link = (e.target as Element).closest?.("a");
    if (!link) return;
    e.preventDefault();
    const topic = newsLinkTopic(link.getAttribute("href"));
    // a link to an id the manual lacks still opens its news
    openHelpTopic(asHelpTopic(topic) ?? "whats-new");
  };
  return (
    <div className="tazlo-welcome-news" onClick={onClick}>
      {entries.map((n) => (
        <div key={n.date} className="tazlo-welcome-news-entry">
          <h3>{n.date}</h3>
          <ul>
            {/* items come from our own compiled manual */}
            {n.items.map((item, i) => <li key={i} dangerouslySetInnerHTML={{ __html: item }} />)}
          </ul>
        </div>
      ))}
    </div>
  );
}
