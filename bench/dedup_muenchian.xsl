<?xml version="1.0" encoding="UTF-8"?>
<!-- The XSLT 1.0 way to drop duplicate /catalog/item elements by @id (Muenchian grouping): an item stays when
     it is the first one that its key indexes. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:key name="item-by-id" match="/catalog/item" use="@id"/>

  <xsl:template match="@*|node()">
    <xsl:copy>
      <xsl:apply-templates select="@*|node()"/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="/catalog/item[generate-id() != generate-id(key('item-by-id', @id)[1])]"/>
</xsl:stylesheet>
